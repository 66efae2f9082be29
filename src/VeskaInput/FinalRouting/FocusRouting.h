#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "VeskaInput/FinalRouting/FinalRoute.h"
#include "VeskaInput/FinalRouting/FocusInfo.h"
#include "VeskaInput/FinalRouting/TakeOrigin.h"
#include "VeskaInput/FinalRouting/UiPhase.h"

namespace veska {

// The two pure decisions the focus settles for a take's final text: the route (into the focused field or the
// bubble), and whether to paste blindly into a Chromium or Electron application whose text field the
// accessibility tree does not show. Which destinations a final is offered to at all (the hub first) is
// FinalPlanner's plan in the program.
struct FocusRouting {
    // The blind-paste verdict: paste, or the rule that stops it. Raw values go into log lines.
    enum class BlindPaste {
        paste,
        notBubbleRoute,
        notChromiumFamily,
        secure,
        frontChanged,
        ownApp,
        noUnsettledAttempt,
        webTreePresent,
    };

    // Insert when the phase is finalIntoField and a focus is given that is an editable, non-secure text field; bubble
    // otherwise. The origin does not change the result.
    static FinalRoute decide(UiPhase phase, TakeOrigin origin, const std::optional<FocusInfo>& focus);

    // The first rule that matches, in this order: route not bubble; secure input or a secure focus; no front
    // process; the front process is this one; no take-start process; front and take-start processes differ;
    // not of the Chromium family; no unsettled accessibility attempt; web tree present; otherwise paste.
    struct BlindPasteFacts {
        FinalRoute route = FinalRoute::bubble;
        bool frontIsChromiumFamily = false;
        bool secureInput = false;
        FocusInfo focus;
        std::optional<std::int32_t> focusPid;
        std::optional<std::int32_t> takeStartPid;
        std::int32_t ownPid = 0;
        bool attemptRanUnsettled = false;
        bool webTreeAbsent = false;
    };
    static BlindPaste blindPaste(const BlindPasteFacts& facts);
};

// Kebab-case: "paste", "not-bubble-route", "not-chromium-family", "secure", "front-changed", "own-app",
// "no-unsettled-attempt", "web-tree-present".
std::string_view rawValue(FocusRouting::BlindPaste verdict);
std::optional<FocusRouting::BlindPaste> blindPasteFromRawValue(std::string_view raw);

}  // namespace veska
