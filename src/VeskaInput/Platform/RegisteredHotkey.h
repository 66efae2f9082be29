#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "VeskaCore/Support/Result.h"
#include "VeskaInput/Hotkey/HotkeyCode.h"
#include "VeskaInput/Hotkey/HotkeyModifiers.h"

namespace veska {

// One key combination registered as a system-wide hot key, reporting its presses and releases to the edge
// handler it was made with, always later, from the main executor. Whether a press is a tap or a hold is not
// decided here (the shell applies ComboPress to the edges); a held key gives repeated pressed edges and one
// released edge. Each edge carries the window system's time of the key event in milliseconds (a clock of its
// own, monotonic across the edges of one registration): a main thread that handles a release late, busy with
// the take its press started, must not turn a tap into a hold. Main thread only.
class RegisteredHotkey {
public:
    enum class Edge { pressed, released };
    using EdgeHandler = std::function<void(Edge, std::uint64_t atMs)>;

    virtual ~RegisteredHotkey() = default;

    // Registers the combination in place of whatever was registered before; Fn is left out (it cannot be part
    // of a combination). On failure nothing stays registered, the earlier combination included. Error: why
    // (the combination is taken by another application, the key does not exist here, no display).
    virtual Result<Ok, std::string> registerCombination(HotkeyCode key, HotkeyModifiers modifiers) = 0;
    // Gives the combination up; doing so twice, or with nothing registered, does nothing.
    virtual void unregister() = 0;
    virtual bool isRegistered() const = 0;
};

}  // namespace veska
