/*
 * Holds the pure rules behind the route and the blind-paste verdict. decide() comes first, and its
 * route is one of the facts blindPaste() judges: insert ends that check at once, while bubble lets
 * it go through the remaining rules. The verdict's log name comes from a table that also serves
 * the way back from text.
 */
#include "VeskaInput/FinalRouting/FocusRouting.h"

#include <algorithm>
#include <array>

namespace veska {

FinalRoute FocusRouting::decide(UiPhase phase, TakeOrigin /*origin*/, const std::optional<FocusInfo>& focus) {
    if (phase == UiPhase::finalIntoField && focus && focus->isEditableTextField && !focus->isSecure) {
        return FinalRoute::insert;
    }
    return FinalRoute::bubble;
}

// Each test is a veto, and paste is what remains when none applies. Later tests rely on earlier
// ones: focusPid is dereferenced only after the check that it is set.
FocusRouting::BlindPaste FocusRouting::blindPaste(const BlindPasteFacts& facts) {
    if (facts.route != FinalRoute::bubble) {
        return BlindPaste::notBubbleRoute;
    }
    if (facts.secureInput || facts.focus.isSecure) {
        return BlindPaste::secure;
    }
    if (!facts.focusPid) {
        return BlindPaste::frontChanged;
    }
    if (*facts.focusPid == facts.ownPid) {
        return BlindPaste::ownApp;
    }
    // An unknown take-start process counts as a change: focus 20 with no start id gives
    // frontChanged, as does 20 against 10.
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

namespace focus_routing_detail {

// Both lookups below read this table, so a new verdict needs a row and a larger array size.
constexpr std::array<std::pair<FocusRouting::BlindPaste, std::string_view>, 8> kBlindPasteNames{{
    {FocusRouting::BlindPaste::paste, "paste"},
    {FocusRouting::BlindPaste::notBubbleRoute, "not-bubble-route"},
    {FocusRouting::BlindPaste::notChromiumFamily, "not-chromium-family"},
    {FocusRouting::BlindPaste::secure, "secure"},
    {FocusRouting::BlindPaste::frontChanged, "front-changed"},
    {FocusRouting::BlindPaste::ownApp, "own-app"},
    {FocusRouting::BlindPaste::noUnsettledAttempt, "no-unsettled-attempt"},
    {FocusRouting::BlindPaste::webTreePresent, "web-tree-present"},
}};

}  // namespace focus_routing_detail

std::string_view rawValue(FocusRouting::BlindPaste verdict) {
    for (const auto& [value, name] : focus_routing_detail::kBlindPasteNames) {
        if (value == verdict) {
            return name;
        }
    }
    // Reached only by a value that has no row in the table.
    return "";
}

// Unknown or differently cased names give nullopt instead of a default verdict.
std::optional<FocusRouting::BlindPaste> blindPasteFromRawValue(std::string_view raw) {
    for (const auto& [value, name] : focus_routing_detail::kBlindPasteNames) {
        if (name == raw) {
            return value;
        }
    }
    return std::nullopt;
}

}  // namespace veska
