#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "VeskaInput/FinalRouting/FocusRouting.h"
#include "VeskaInput/Insertion/InsertOutcome.h"
#include "VeskaUiModel/Bubble/BubbleInput.h"

namespace veska {

class HubEffect;

// Plans where a take's final text goes (the Plan is the decision), and what later news about it may do to the
// bubble: pure functions of the take's outcome and the facts about the focus, so the coordinator only carries
// them out; at the focus itself, FocusRouting decides. Safe from any thread;
// nothing throws.
//
// The order is hub, then the focused field, then the bubble alone. The bubble shows one take at a time, named
// by the take id the coordinator gave its final; news (an editor's answer, a finished insertion) about any other
// take must leave the bubble alone, so a late answer about an earlier take never marks a newer final.
struct FinalPlanner {
    // Where the final goes when the hub does not take it.
    enum class Fallback : std::uint8_t {
        // The focused field (the insertion run decides how).
        field,
        // The bubble only: the user did not ask for insertion.
        bubbleByChoice,
        // The bubble only: insertion was asked for but the accessibility layer may not be used.
        bubbleWithoutAccessibility,
    };

    struct Facts {
        // Whether an editor hub is set (it still decides itself whether it takes the final).
        bool hubPresent = false;
        // The setting "insert into the focused field".
        bool insertIntoFocusedField = false;
        // Whether the accessibility layer may be used at all.
        bool accessibilityTrusted = false;
    };

    struct Plan {
        // Offer the final to the hub first; it may decline.
        bool tryHub = false;
        Fallback fallback = Fallback::bubbleByChoice;
        friend bool operator==(const Plan&, const Plan&) = default;
    };

    // None for a final that is empty once trimmed: nothing is logged, recorded or routed.
    static std::optional<Plan> plan(std::string_view finalText, const Facts& facts);

    // The diagnostic line for a final that stays in the bubble; none for the field.
    static std::optional<std::string> bubbleLine(Fallback fallback);

    // Whether an editor's answer marks the bubble inserted: only a Done or CloseBubble about the take the bubble
    // shows does.
    static bool hubAnswerMarksInserted(const HubEffect& effect, const std::optional<std::string>& shownTakeId);

    // What a finished insertion of take `takeId` tells the bubble, which shows `shownTakeId`: nothing when the
    // text did not go in or the bubble has moved on to another take; else pasted (a blind paste), unconfirmed
    // (an accessibility set that could not be verified and was not confirmed), or inserted with the latency.
    static std::optional<BubbleInput> afterInsertion(const std::optional<InsertOutcome>& outcome,
                                                     FocusRouting::BlindPaste blind, bool lastSetUnconfirmed,
                                                     const std::string& takeId,
                                                     const std::optional<std::string>& shownTakeId,
                                                     std::optional<std::uint64_t> latencyMs);
};

}  // namespace veska
