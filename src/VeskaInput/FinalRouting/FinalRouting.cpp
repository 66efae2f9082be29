/*
 * Settles two questions from the facts passed in, without state or calls to the system: whether a
 * final goes into the field, and whether a blind paste may replace the bubble. The second applies
 * only once the first has said bubble. A table links the verdicts with their log names in both
 * directions.
 */
#include "VeskaInput/FinalRouting/FinalRouting.h"

#include <algorithm>
#include <array>

namespace veska {

// A missing focus gives bubble, and a secure one does so even when it is editable.
FinalRoute FinalRouting::decide(UiPhase phase, TakeOrigin /*origin*/, const std::optional<FocusInfo>& focus) {
    if (phase == UiPhase::finalIntoField && focus && focus->isEditableTextField && !focus->isSecure) {
        return FinalRoute::insert;
    }
    return FinalRoute::bubble;
}

// The first failing rule names the verdict, so order matters: a secure focus without a process id
// reports secure, not frontChanged.
FinalRouting::BlindPaste FinalRouting::blindPaste(const BlindPasteFacts& facts) {
    if (facts.route != FinalRoute::bubble) {
        return BlindPaste::notBubbleRoute;
    }
    if (facts.secureInput || facts.focus.isSecure) {
        return BlindPaste::secure;
    }
    if (!facts.focusPid) {
        return BlindPaste::frontChanged;
    }
    // Tested before the take-start comparison: if all three ids are 7, that comparison would pass.
    if (*facts.focusPid == facts.ownPid) {
        return BlindPaste::ownApp;
    }
    if (!facts.takeStartPid || *facts.focusPid != *facts.takeStartPid) {
        return BlindPaste::frontChanged;
    }
    if (!facts.frontIsChromiumFamily) {
        return BlindPaste::notChromiumFamily;
    }
    if (!facts.attemptRanUnsettled) {
        return BlindPaste::noUnsettledAttempt;
    }
    if (!facts.webTreeAbsent) {
        return BlindPaste::webTreePresent;
    }
    return BlindPaste::paste;
}

namespace final_routing_detail {

// A verdict without a row here would read as an empty string and could not be parsed back.
constexpr std::array<std::pair<FinalRouting::BlindPaste, std::string_view>, 8> kBlindPasteNames{{
    {FinalRouting::BlindPaste::paste, "paste"},
    {FinalRouting::BlindPaste::notBubbleRoute, "not-bubble-route"},
    {FinalRouting::BlindPaste::notChromiumFamily, "not-chromium-family"},
    {FinalRouting::BlindPaste::secure, "secure"},
    {FinalRouting::BlindPaste::frontChanged, "front-changed"},
    {FinalRouting::BlindPaste::ownApp, "own-app"},
    {FinalRouting::BlindPaste::noUnsettledAttempt, "no-unsettled-attempt"},
    {FinalRouting::BlindPaste::webTreePresent, "web-tree-present"},
}};

}  // namespace final_routing_detail

std::string_view rawValue(FinalRouting::BlindPaste verdict) {
    for (const auto& [value, name] : final_routing_detail::kBlindPasteNames) {
        if (value == verdict) {
            return name;
        }
    }
    return "";
}

// The match is exact, so "Paste" gives nullopt.
std::optional<FinalRouting::BlindPaste> blindPasteFromRawValue(std::string_view raw) {
    for (const auto& [value, name] : final_routing_detail::kBlindPasteNames) {
        if (name == raw) {
            return value;
        }
    }
    return std::nullopt;
}

}  // namespace veska
