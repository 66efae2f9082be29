#pragma once

#include <cstdint>
#include <optional>

#include "VeskaInput/Hotkey/HotkeyAction.h"

namespace veska {

// The tap-or-hold rule of the registered key combination: a press starts hands-free; a second press while a
// take is capturing stops it; a press held for holdMs or more behaves as push-to-talk and stops the take on
// release. Times are monotonic milliseconds. A value; the shell keeps one on the main thread and resets it to
// ComboPress() whenever it installs the shortcut again.
struct ComboPress {
    static constexpr std::uint64_t holdMs = 400;

    // When a press that may become a hold began.
    std::optional<std::uint64_t> startedAt;
    // The combination is down.
    bool held = false;

    // A repeated press (auto-repeat) gives nothing. `capturing`: a take is already capturing.
    std::optional<HotkeyAction> pressed(std::uint64_t atMs, bool capturing);
    std::optional<HotkeyAction> released(std::uint64_t atMs);

    friend bool operator==(const ComboPress&, const ComboPress&) = default;
};

}  // namespace veska
