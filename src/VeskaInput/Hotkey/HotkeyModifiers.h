#pragma once

#include <cstdint>

namespace veska {

// A set of modifier keys as raw bits: fn = 1, control = 2, option = 4, command = 8, shift = 16. The same
// integer is what a stored key combination holds. On Linux, option is Alt and command is Super; Fn is not
// visible to the X server, so platform layers never report it. Plain value.
struct HotkeyModifiers {
    std::uint64_t rawValue = 0;

    static const HotkeyModifiers fn;
    static const HotkeyModifiers control;
    static const HotkeyModifiers option;
    static const HotkeyModifiers command;
    static const HotkeyModifiers shift;

    constexpr bool isEmpty() const { return rawValue == 0; }
    // Every bit of `other` is set here.
    constexpr bool contains(HotkeyModifiers other) const { return (rawValue & other.rawValue) == other.rawValue; }
    // At least one bit of `other` is set here.
    constexpr bool intersects(HotkeyModifiers other) const { return (rawValue & other.rawValue) != 0; }

    friend constexpr HotkeyModifiers operator|(HotkeyModifiers a, HotkeyModifiers b) {
        return {a.rawValue | b.rawValue};
    }
    friend constexpr HotkeyModifiers operator&(HotkeyModifiers a, HotkeyModifiers b) {
        return {a.rawValue & b.rawValue};
    }
    friend constexpr HotkeyModifiers operator-(HotkeyModifiers a, HotkeyModifiers b) {
        return {a.rawValue & ~b.rawValue};
    }
    friend constexpr bool operator==(HotkeyModifiers, HotkeyModifiers) = default;
};

inline constexpr HotkeyModifiers HotkeyModifiers::fn{1};
inline constexpr HotkeyModifiers HotkeyModifiers::control{2};
inline constexpr HotkeyModifiers HotkeyModifiers::option{4};
inline constexpr HotkeyModifiers HotkeyModifiers::command{8};
inline constexpr HotkeyModifiers HotkeyModifiers::shift{16};

}  // namespace veska
