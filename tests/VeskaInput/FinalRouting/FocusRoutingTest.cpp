/*
 * Checks where finished text goes, and what follows when it doesn't go into the focused field.
 * FocusInfo::classify turns accessibility facts into a FocusInfo, FocusRouting::decide combines
 * that with the phase to choose insert or bubble, and FocusRouting::blindPaste takes the chosen
 * route plus process facts and answers paste or the first reason against it. The order of those
 * reasons is part of the behaviour, so several rows break two facts at once.
 */
#include "VeskaInput/FinalRouting/FocusRouting.h"

#include <gtest/gtest.h>

#include <string>

namespace veska {
namespace {

// The members stand in the order editable, secure, and focused process equal to the take-start
// process; ClassifyTable below shows how each one is derived.
constexpr FocusInfo kEditable{true, false, true};
constexpr FocusInfo kSecureEditable{true, true, true};
constexpr FocusInfo kNotEditable{false, false, true};

// The phase is a veto: in finalInBubble even an editable field gets the bubble. In finalIntoField
// the focus must be known, editable and not secure, and the icon and shortcut origins then give
// the same result.
TEST(FocusRoutingTest, DecideInsertsOnlyIntoAnEditableNonSecureFieldInPhaseTwo) {
    struct Row {
        UiPhase phase;
        TakeOrigin origin;
        std::optional<FocusInfo> focus;
        FinalRoute expected;
    };
    // The last row clears the third member and still expects insert: a focused process other than
    // the take-start one doesn't stop decide.
    const Row rows[] = {
        {UiPhase::finalInBubble, TakeOrigin::shortcut, kEditable, FinalRoute::bubble},
        {UiPhase::finalIntoField, TakeOrigin::shortcut, std::nullopt, FinalRoute::bubble},
        {UiPhase::finalIntoField, TakeOrigin::shortcut, kSecureEditable, FinalRoute::bubble},
        {UiPhase::finalIntoField, TakeOrigin::icon, kNotEditable, FinalRoute::bubble},
        {UiPhase::finalIntoField, TakeOrigin::icon, kEditable, FinalRoute::insert},
        {UiPhase::finalIntoField, TakeOrigin::shortcut, kEditable, FinalRoute::insert},
        {UiPhase::finalIntoField, TakeOrigin::shortcut, FocusInfo{true, false, false}, FinalRoute::insert},
    };
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        EXPECT_EQ(FocusRouting::decide(rows[i].phase, rows[i].origin, rows[i].focus), rows[i].expected) << i;
    }
}

using BP = FocusRouting::BlindPaste;

// A Chromium process that was frontmost at take start, whose accessibility attempt ran unsettled and whose web
// tree is absent: every fact points at a blind paste. Each row breaks one or more facts.
FocusRouting::BlindPasteFacts pasteFacts() {
    FocusRouting::BlindPasteFacts facts;
    facts.route = FinalRoute::bubble;
    facts.frontIsChromiumFamily = true;
    facts.secureInput = false;
    facts.focus = kNotEditable;
    // The two pids must match and differ from ownPid, or the base facts would already yield
    // frontChanged or ownApp. Rows below use 401 for some other process and 100 for the own app.
    facts.focusPid = 400;
    facts.takeStartPid = 400;
    facts.ownPid = 100;
    facts.attemptRanUnsettled = true;
    facts.webTreeAbsent = true;
    return facts;
}

TEST(FocusRoutingTest, BlindPasteAppliesTheFirstMatchingRule) {
    struct Row {
        std::string name;
        // Captureless lambdas convert to this plain function pointer, also when their parameter is
        // auto&; a lambda with a capture wouldn't compile here.
        void (*change)(FocusRouting::BlindPasteFacts&);
        BP expected;
    };
    // A row that breaks two facts shows which rule is tested first. Even the simple own app row
    // does: focusPid 100 equals ownPid but also differs from takeStartPid 400, and the answer must
    // be ownApp, not frontChanged.
    const Row rows[] = {
        {"everything points at a paste", [](auto&) {}, BP::paste},
        {"route insert", [](auto& f) { f.route = FinalRoute::insert; }, BP::notBubbleRoute},
        {"route insert beats secure input",
         [](auto& f) {
             f.route = FinalRoute::insert;
             f.secureInput = true;
         },
         BP::notBubbleRoute},
        {"secure input", [](auto& f) { f.secureInput = true; }, BP::secure},
        {"secure focus", [](auto& f) { f.focus = kSecureEditable; }, BP::secure},
        {"secure input beats a changed front",
         [](auto& f) {
             f.secureInput = true;
             f.focusPid = 401;
         },
         BP::secure},
        {"no front process", [](auto& f) { f.focusPid = std::nullopt; }, BP::frontChanged},
        {"own app", [](auto& f) { f.focusPid = 100; }, BP::ownApp},
        {"own app without a take-start process",
         [](auto& f) {
             f.focusPid = 100;
             f.takeStartPid = std::nullopt;
         },
         BP::ownApp},
        {"no take-start process", [](auto& f) { f.takeStartPid = std::nullopt; }, BP::frontChanged},
        {"front changed", [](auto& f) { f.takeStartPid = 401; }, BP::frontChanged},
        {"front changed beats not chromium",
         [](auto& f) {
             f.takeStartPid = 401;
             f.frontIsChromiumFamily = false;
         },
         BP::frontChanged},
        {"native application", [](auto& f) { f.frontIsChromiumFamily = false; }, BP::notChromiumFamily},
        {"settled or no attempt", [](auto& f) { f.attemptRanUnsettled = false; }, BP::noUnsettledAttempt},
        {"web tree present", [](auto& f) { f.webTreeAbsent = false; }, BP::webTreePresent},
        {"no attempt beats web tree present",
         [](auto& f) {
             f.attemptRanUnsettled = false;
             f.webTreeAbsent = false;
         },
         BP::noUnsettledAttempt},
    };
    for (const Row& row : rows) {
        // Fresh facts for each row, because change edits them in place and one row's broken fact
        // would otherwise leak into the next.
        FocusRouting::BlindPasteFacts facts = pasteFacts();
        row.change(facts);
        EXPECT_EQ(rawValue(FocusRouting::blindPaste(facts)), rawValue(row.expected)) << row.name;
    }
}

TEST(FocusRoutingTest, EditableSecureFieldGoesToTheBubbleWithVerdictSecure) {
    const FinalRoute route = FocusRouting::decide(UiPhase::finalIntoField, TakeOrigin::shortcut, kSecureEditable);
    EXPECT_EQ(route, FinalRoute::bubble);
    FocusRouting::BlindPasteFacts facts = pasteFacts();
    // Feeding in decide's own result ties the two functions together: had it been insert,
    // blindPaste would answer notBubbleRoute before looking at the secure focus.
    facts.route = route;
    facts.focus = kSecureEditable;
    EXPECT_EQ(FocusRouting::blindPaste(facts), BP::secure);
}

TEST(FocusRoutingTest, RawValuesAreKebabCaseAndRoundTrip) {
    const std::pair<BP, std::string_view> names[] = {
        {BP::paste, "paste"},
        {BP::notBubbleRoute, "not-bubble-route"},
        {BP::notChromiumFamily, "not-chromium-family"},
        {BP::secure, "secure"},
        {BP::frontChanged, "front-changed"},
        {BP::ownApp, "own-app"},
        {BP::noUnsettledAttempt, "no-unsettled-attempt"},
        {BP::webTreePresent, "web-tree-present"},
    };
    for (const auto& [verdict, name] : names) {
        EXPECT_EQ(rawValue(verdict), name);
        EXPECT_EQ(blindPasteFromRawValue(name), verdict);
    }
    // The enumerator's spelling is not an accepted name; this unknown string gives nullopt instead
    // of a default verdict.
    EXPECT_EQ(blindPasteFromRawValue("notBubbleRoute"), std::nullopt);
    EXPECT_EQ(rawValue(FinalRoute::bubble), "bubble");
    EXPECT_EQ(rawValue(FinalRoute::insert), "insert");
    EXPECT_EQ(rawValue(TakeOrigin::icon), "icon");
    EXPECT_EQ(rawValue(TakeOrigin::shortcut), "shortcut");
    // The phases are written as p1 and p2, unlike the enumerator names, and parsing is
    // case-sensitive, so P2 is rejected.
    EXPECT_EQ(rawValue(UiPhase::finalInBubble), "p1");
    EXPECT_EQ(uiPhaseFromRawValue("p2"), UiPhase::finalIntoField);
    EXPECT_EQ(uiPhaseFromRawValue("P2"), std::nullopt);
}

// Editable comes from one of four text roles or from the settable flag, as the two AXWebArea rows
// with a role show. Secure comes from the subrole or from secure input, independently of editable:
// an AXButton with the secure subrole is secure yet not editable. Role and subrole match
// case-sensitively.
TEST(FocusInfoTest, ClassifyTable) {
    using R = std::optional<std::string_view>;
    using P = std::optional<std::int32_t>;
    struct Row {
        R role;
        R subrole;
        bool settable;
        bool secureInput;
        P focused;
        P takeStart;
        FocusInfo expected;
    };
    // The last expected member needs both pids present and equal: 5 and 5 give true, 5 and 6
    // false, and two missing pids also give false although the optionals compare equal.
    const Row rows[] = {
        {"AXTextField", std::nullopt, false, false, 5, 5, {true, false, true}},
        {"AXTextArea", std::nullopt, false, false, 5, 6, {true, false, false}},
        {"AXComboBox", std::nullopt, false, false, std::nullopt, std::nullopt, {true, false, false}},
        {"AXSearchField", std::nullopt, false, false, 5, std::nullopt, {true, false, false}},
        {"AXWebArea", std::nullopt, false, false, 5, 5, {false, false, true}},
        {"AXWebArea", std::nullopt, true, false, 5, 5, {true, false, true}},
        {std::nullopt, std::nullopt, false, false, std::nullopt, 5, {false, false, false}},
        {"AXTextField", "AXSecureTextField", false, false, 5, 5, {true, true, true}},
        {"AXButton", "AXSecureTextField", false, false, 5, 5, {false, true, true}},
        {"AXTextField", std::nullopt, false, true, 5, 5, {true, true, true}},
        {"axtextfield", "axsecuretextfield", false, false, 5, 5, {false, false, true}},
    };
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const Row& row = rows[i];
        EXPECT_EQ(FocusInfo::classify(row.role, row.subrole, row.settable, row.secureInput, row.focused, row.takeStart),
                  row.expected)
            << i;
    }
}

}  // namespace
}  // namespace veska
