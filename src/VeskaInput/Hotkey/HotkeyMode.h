#pragma once

#include "VeskaInput/Hotkey/HotkeyModifiers.h"

namespace veska {

// Which chord triggers the gestures: Fn alone, or Control and Option together.
enum class HotkeyMode { fn, ctrlOpt };

// The mode's trigger chord; a modifier set triggers only when it equals this bit for bit.
constexpr HotkeyModifiers triggerChord(HotkeyMode mode) {
    return mode == HotkeyMode::fn ? HotkeyModifiers::fn : HotkeyModifiers::control | HotkeyModifiers::option;
}

}  // namespace veska
