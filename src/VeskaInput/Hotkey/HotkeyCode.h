#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace veska {

// A key as the gesture machine and the stored key combinations name it: the virtual key code of the
// reference (US, ANSI) layout, whatever the platform. Platform layers translate their own codes through
// KeyCodeTable, so a stored combination keeps its meaning across machines. Plain value.
struct HotkeyCode {
    std::uint16_t rawValue = 0;

    static const HotkeyCode v;
    static const HotkeyCode space;
    static const HotkeyCode escape;

    friend constexpr bool operator==(HotkeyCode, HotkeyCode) = default;
    friend constexpr auto operator<=>(HotkeyCode, HotkeyCode) = default;
};

inline constexpr HotkeyCode HotkeyCode::v{9};
inline constexpr HotkeyCode HotkeyCode::space{49};
inline constexpr HotkeyCode HotkeyCode::escape{53};

}  // namespace veska

template <>
struct std::hash<veska::HotkeyCode> {
    std::size_t operator()(veska::HotkeyCode code) const noexcept { return std::hash<std::uint16_t>{}(code.rawValue); }
};
