#pragma once

#include <optional>
#include <string_view>

namespace veska {

// What a keyboard gesture asks of the take coordinator.
enum class HotkeyAction { startPushToTalk, stopPushToTalk, startHandsFree, stopHandsFree, cancel, pasteLast };

// The case name ("startPushToTalk"…), for logs and test output.
std::string_view rawValue(HotkeyAction action);

// The gesture machine's answer to one event: an optional action, and whether the event should be withheld
// from other applications (honoured only by a listener that can withhold events).
struct HotkeyOutput {
    std::optional<HotkeyAction> action;
    bool swallow = false;

    friend bool operator==(const HotkeyOutput&, const HotkeyOutput&) = default;
};

}  // namespace veska
