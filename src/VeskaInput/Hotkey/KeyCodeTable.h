#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "VeskaInput/Hotkey/HotkeyCode.h"

namespace veska {

// The one translation between the virtual key codes that the gesture machine and stored key combinations use
// and the Linux evdev key codes (an X keycode is the evdev code + 8). Keys are matched by their position on the
// US layout, so a stored combination names the same physical key on every machine. A key that has no
// counterpart (Fn, the ISO section key, Japanese-layout keys, Print Screen…) maps to nothing, never to a
// different key. The mapping is one-to-one where defined. Pure, thread-safe.
struct KeyCodeTable {
    struct Entry {
        HotkeyCode code;
        std::uint16_t evdev = 0;
    };

    static constexpr std::uint16_t xKeycodeOffset = 8;

    static std::optional<std::uint16_t> evdevCode(HotkeyCode code);
    static std::optional<HotkeyCode> fromEvdev(std::uint16_t evdev);
    // X keycodes lie in 8…255; anything else (and any key without a counterpart) maps to nothing.
    static std::optional<std::uint8_t> xKeycode(HotkeyCode code);
    static std::optional<HotkeyCode> fromXKeycode(std::uint32_t xKeycode);

    // Every mapped key, ordered by virtual key code.
    static std::span<const Entry> entries();
};

}  // namespace veska
