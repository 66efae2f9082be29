/*
 * Checks the decisions about a finished dictation as plain functions of their inputs, with no hub,
 * text field or bubble involved. The first test covers where the text is sent, the second whether
 * a hub's answer marks the shown final as inserted, and the third what the bubble is told after an
 * insertion attempt. The last two share one rule: the take id must equal the one on show, and with
 * nothing on show there is no effect.
 */
#include "VeskaApp/Coordinator/FinalPlanner.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "VeskaHub/Hub/HubEffect.h"

namespace veska {
namespace {

using Fallback = FinalPlanner::Fallback;
using Plan = FinalPlanner::Plan;

// Hub first when there is one, then the focused field when insertion is wanted and allowed, else the bubble;
// an empty final goes nowhere.
TEST(FinalPlannerTest, PlansHubThenFieldThenBubble) {
    struct Case {
        const char* name;
        std::string text;
        FinalPlanner::Facts facts;
        // Empty means that the text goes nowhere, which differs from a plan whose fallback is the
        // bubble.
        std::optional<Plan> plan;
        // The log line for a fallback to the bubble. It is empty for the field, and is not
        // compared in rows without a plan.
        std::optional<std::string> line;
    };
    const std::string bubble1 = "final \xE2\x86\x92 bubble (phase 1)";
    const std::string bubble2 = "final \xE2\x86\x92 bubble (phase 2, no Accessibility grant)";
    // Both empty-text rows set every fact to true, so only the text can be what stops the plan;
    // U+2028, a line separator outside ASCII, must count as whitespace too. A hub changes just the
    // first member of the plan, never the fallback. When insertion is neither wanted nor allowed,
    // the choice wins over the missing grant, hence phase 1 and not phase 2.
    const std::vector<Case> cases = {
        {"empty", "", {true, true, true}, std::nullopt, std::nullopt},
        {"only whitespace and newlines", " \n\t\u2028 ", {true, true, true}, std::nullopt, std::nullopt},
        {"hub, then the field", "hi", {true, true, true}, Plan{true, Fallback::field}, std::nullopt},
        {"no hub: the field", "hi", {false, true, true}, Plan{false, Fallback::field}, std::nullopt},
        {"insertion not wanted", "hi", {false, false, true}, Plan{false, Fallback::bubbleByChoice}, bubble1},
        {"insertion not wanted, untrusted",
         "hi",
         {false, false, false},
         Plan{false, Fallback::bubbleByChoice},
         bubble1},
        {"insertion wanted, untrusted",
         "hi",
         {false, true, false},
         Plan{false, Fallback::bubbleWithoutAccessibility},
         bubble2},
        {"hub, then the bubble without a grant",
         "hi",
         {true, true, false},
         Plan{true, Fallback::bubbleWithoutAccessibility},
         bubble2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<Plan> plan = FinalPlanner::plan(c.text, c.facts);
        EXPECT_EQ(plan, c.plan);
        // Reading the fallback of an empty optional would be undefined behaviour, so rows without
        // a plan end with the comparison above.
        if (plan) {
            EXPECT_EQ(FinalPlanner::bubbleLine(plan->fallback), c.line);
        }
    }
}

// Only an editor's answer about the take the bubble shows marks it: a late answer about an earlier take leaves
// a newer final alone.
TEST(FinalPlannerTest, AHubAnswerCountsOnlyForTheShownTake) {
    struct Case {
        const char* name;
        HubEffect effect;
        std::optional<std::string> shown;
        bool marks;
    };
    // Id and kind of effect must both fit. In the last row the id "b" matches the shown take, yet
    // showBubble does not mark it, so comparing ids alone would fail here.
    const std::vector<Case> cases = {
        {"done, shown take", HubEffect::done("b"), "b", true},
        {"close bubble, shown take", HubEffect::closeBubble("b"), "b", true},
        {"done about an earlier take", HubEffect::done("a"), "b", false},
        {"close bubble about an earlier take", HubEffect::closeBubble("a"), "b", false},
        {"done with no final shown", HubEffect::done("a"), std::nullopt, false},
        {"the final withdrawn is no answer", HubEffect::showBubble("b"), "b", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FinalPlanner::hubAnswerMarksInserted(c.effect, c.shown), c.marks);
    }
}

// A finished insertion marks the bubble only for the take it shows, and says how the text went in.
TEST(FinalPlannerTest, AFinishedInsertionTellsTheBubbleOnlyAboutTheShownTake) {
    using Blind = FocusRouting::BlindPaste;
    struct Case {
        const char* name;
        std::optional<InsertOutcome> outcome;
        Blind blind;
        // Decides between the two unverifiable rows: true gives unconfirmed, false counts as
        // inserted.
        bool lastSetUnconfirmed;
        std::optional<std::string> shown;
        // Empty means that the bubble gets no input at all, as after a refusal or when another
        // take is on show.
        std::optional<BubbleInput> expected;
    };
    const auto verified = InsertOutcome::ax(AXInsertVerdict::verified);
    const auto unverifiable = InsertOutcome::ax(AXInsertVerdict::unverifiable);
    // The same paste outcome gives two answers: inserted(900) on the field route, pasted() on the
    // blind one. The route alone is not enough, though: with Blind::paste and a failed keystroke
    // the bubble is still told nothing.
    const std::vector<Case> cases = {
        {"verified", verified, Blind::notBubbleRoute, false, "t", BubbleInput::inserted(900)},
        {"pasted in the field", InsertOutcome::paste(), Blind::notBubbleRoute, false, "t", BubbleInput::inserted(900)},
        {"blind paste", InsertOutcome::paste(), Blind::paste, false, "t", BubbleInput::pasted()},
        {"unverifiable and unconfirmed", unverifiable, Blind::notBubbleRoute, true, "t", BubbleInput::unconfirmed()},
        {"unverifiable but confirmed", unverifiable, Blind::notBubbleRoute, false, "t", BubbleInput::inserted(900)},
        {"refused", InsertOutcome::refused(InsertOutcome::RefusedReason::focusMoved), Blind::notBubbleRoute, false, "t",
         std::nullopt},
        {"the field kept less than the text", InsertOutcome::ax(AXInsertVerdict::keptLess), Blind::notBubbleRoute,
         false, "t", std::nullopt},
        {"the blind paste's keystroke could not be made",
         InsertOutcome::refused(InsertOutcome::RefusedReason::keystrokeFailed), Blind::paste, false, "t", std::nullopt},
        {"no outcome", std::nullopt, Blind::notBubbleRoute, false, "t", std::nullopt},
        {"a newer take is shown", verified, Blind::notBubbleRoute, false, "newer", std::nullopt},
        {"a newer blind paste is shown", InsertOutcome::paste(), Blind::paste, false, "newer", std::nullopt},
        {"nothing is shown", verified, Blind::notBubbleRoute, false, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The inserted take is "t" in every row, so only rows that show "t" can expect an input.
        // The 900 must come back unchanged inside inserted(900).
        EXPECT_EQ(FinalPlanner::afterInsertion(c.outcome, c.blind, c.lastSetUnconfirmed, "t", c.shown, 900),
                  c.expected);
    }
}

}  // namespace
}  // namespace veska
