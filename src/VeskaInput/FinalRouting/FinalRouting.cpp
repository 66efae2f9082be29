#include "VeskaInput/FinalRouting/FinalRouting.h"

#include <algorithm>
#include <array>

namespace veska {

std::string_view rawValue(UiPhase phase) {
    return phase == UiPhase::p1 ? "p1" : "p2";
}

std::optional<UiPhase> uiPhaseFromRawValue(std::string_view raw) {
    if (raw == "p1") {
        return UiPhase::p1;
    }
    if (raw == "p2") {
        return UiPhase::p2;
    }
    return std::nullopt;
}

std::string_view rawValue(TakeOrigin origin) {
    return origin == TakeOrigin::icon ? "icon" : "shortcut";
}

std::string_view rawValue(FinalRoute route) {
    return route == FinalRoute::bubble ? "bubble" : "insert";
}

FocusInfo FocusInfo::classify(std::optional<std::string_view> role, std::optional<std::string_view> subrole,
                              bool selectedTextSettable, bool secureInputEnabled,
                              std::optional<std::int32_t> focusedPid, std::optional<std::int32_t> takeStartPid) {
    FocusInfo info;
    info.isEditableTextField =
        selectedTextSettable ||
        (role && std::find(editableRoles.begin(), editableRoles.end(), *role) != editableRoles.end());
    info.isSecure = secureInputEnabled || (subrole && *subrole == secureSubrole);
    info.isSameAppAsTakeStart = focusedPid && takeStartPid && *focusedPid == *takeStartPid;
    return info;
}

FinalRoute FinalRouting::decide(UiPhase phase, TakeOrigin /*origin*/, const std::optional<FocusInfo>& focus) {
    if (phase == UiPhase::p2 && focus && focus->isEditableTextField && !focus->isSecure) {
        return FinalRoute::insert;
    }
    return FinalRoute::bubble;
}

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

std::optional<FinalRouting::BlindPaste> blindPasteFromRawValue(std::string_view raw) {
    for (const auto& [value, name] : final_routing_detail::kBlindPasteNames) {
        if (name == raw) {
            return value;
        }
    }
    return std::nullopt;
}

}  // namespace veska
