/*
 * Picks the route for a take's final text and judges which later news may change the bubble. The
 * coordinator asks for a plan when a take completes, offers the text to the hub if the plan says
 * so, and otherwise, or when the hub declines, follows the fallback. Hub answers and finished
 * insertions come back with a take id to match against the shown one, which the caller passes in
 * because no state is kept here.
 */
#include "VeskaApp/Coordinator/FinalPlanner.h"

#include "VeskaCore/Support/Unicode.h"
#include "VeskaHub/Hub/HubEffect.h"

namespace veska {

std::optional<FinalPlanner::Plan> FinalPlanner::plan(std::string_view finalText, const Facts& facts) {
    // Trimming serves only this test: the plan carries no text, so the caller routes the final as
    // it came.
    if (unicode::trimmedWhitespaceAndNewlines(finalText).empty()) {
        return std::nullopt;
    }
    Plan plan;
    plan.tryHub = facts.hubPresent;
    // No Word route on this desktop (its scripting tool does not exist): after the hub come the focused field
    // and the bubble.
    if (!facts.insertIntoFocusedField) {
        // Tested before the grant, so with insertion off the logged line does not mention
        // Accessibility.
        plan.fallback = Fallback::bubbleByChoice;
    } else if (!facts.accessibilityTrusted) {
        plan.fallback = Fallback::bubbleWithoutAccessibility;
    } else {
        plan.fallback = Fallback::field;
    }
    return plan;
}

std::optional<std::string> FinalPlanner::bubbleLine(Fallback fallback) {
    switch (fallback) {
        case Fallback::field:
            return std::nullopt;
        case Fallback::bubbleByChoice:
            return std::string("final \xE2\x86\x92 bubble (phase 1)");
        case Fallback::bubbleWithoutAccessibility:
            return std::string("final \xE2\x86\x92 bubble (phase 2, no Accessibility grant)");
    }
    return std::nullopt;
}

bool FinalPlanner::hubAnswerMarksInserted(const HubEffect& effect, const std::optional<std::string>& shownTakeId) {
    const std::string* takeId = nullptr;
    if (const auto* done = effect.as<HubEffect::Done>()) {
        takeId = &done->takeId;
    } else if (const auto* closed = effect.as<HubEffect::CloseBubble>()) {
        takeId = &closed->takeId;
    }
    // An empty shownTakeId equals no string, so nothing is marked while the bubble has no final's
    // id.
    return takeId != nullptr && shownTakeId == *takeId;
}

std::optional<BubbleInput> FinalPlanner::afterInsertion(const std::optional<InsertOutcome>& outcome,
                                                        FocusRouting::BlindPaste blind, bool lastSetUnconfirmed,
                                                        const std::string& takeId,
                                                        const std::optional<std::string>& shownTakeId,
                                                        std::optional<std::uint64_t> latencyMs) {
    if (!outcome || !outcome->inserted() || shownTakeId != takeId) {
        return std::nullopt;
    }
    if (blind == FocusRouting::BlindPaste::paste) {
        return BubbleInput::pasted();
    }
    // Both conditions are needed: an unverifiable set without lastSetUnconfirmed counts as
    // inserted.
    if (*outcome == InsertOutcome::ax(AXInsertVerdict::unverifiable) && lastSetUnconfirmed) {
        return BubbleInput::unconfirmed();
    }
    return BubbleInput::inserted(latencyMs);
}

}  // namespace veska
