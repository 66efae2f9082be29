#include "VeskaInput/Hotkey/KeyCodeTable.h"

#include <algorithm>
#include <array>

namespace veska {
namespace key_code_table_detail {

// Virtual key code → evdev code, by position on the US layout. Left out on purpose: Fn (63; the X server
// never sees it), the ISO section key (10) and the Japanese-layout keys (93–95, 102, 104), which the US
// layout lacks, and Clear (71), whose position is Num Lock's, a lock key no combination should grab.
constexpr std::array<KeyCodeTable::Entry, 112> kEntries{{
    {{0}, 30},     // A
    {{1}, 31},     // S
    {{2}, 32},     // D
    {{3}, 33},     // F
    {{4}, 35},     // H
    {{5}, 34},     // G
    {{6}, 44},     // Z
    {{7}, 45},     // X
    {{8}, 46},     // C
    {{9}, 47},     // V
    {{11}, 48},    // B
    {{12}, 16},    // Q
    {{13}, 17},    // W
    {{14}, 18},    // E
    {{15}, 19},    // R
    {{16}, 21},    // Y
    {{17}, 20},    // T
    {{18}, 2},     // 1
    {{19}, 3},     // 2
    {{20}, 4},     // 3
    {{21}, 5},     // 4
    {{22}, 7},     // 6
    {{23}, 6},     // 5
    {{24}, 13},    // =
    {{25}, 10},    // 9
    {{26}, 8},     // 7
    {{27}, 12},    // -
    {{28}, 9},     // 8
    {{29}, 11},    // 0
    {{30}, 27},    // ]
    {{31}, 24},    // O
    {{32}, 22},    // U
    {{33}, 26},    // [
    {{34}, 23},    // I
    {{35}, 25},    // P
    {{36}, 28},    // Return
    {{37}, 38},    // L
    {{38}, 36},    // J
    {{39}, 40},    // '
    {{40}, 37},    // K
    {{41}, 39},    // ;
    {{42}, 43},    // backslash
    {{43}, 51},    // ,
    {{44}, 53},    // /
    {{45}, 49},    // N
    {{46}, 50},    // M
    {{47}, 52},    // .
    {{48}, 15},    // Tab
    {{49}, 57},    // Space
    {{50}, 41},    // `
    {{51}, 14},    // Delete (Backspace)
    {{53}, 1},     // Escape
    {{54}, 126},   // right Command (right Super)
    {{55}, 125},   // Command (left Super)
    {{56}, 42},    // Shift
    {{57}, 58},    // Caps Lock
    {{58}, 56},    // Option (left Alt)
    {{59}, 29},    // Control
    {{60}, 54},    // right Shift
    {{61}, 100},   // right Option (right Alt)
    {{62}, 97},    // right Control
    {{64}, 187},   // F17
    {{65}, 83},    // keypad .
    {{67}, 55},    // keypad *
    {{69}, 78},    // keypad +
    {{72}, 115},   // volume up
    {{73}, 114},   // volume down
    {{74}, 113},   // mute
    {{75}, 98},    // keypad /
    {{76}, 96},    // keypad Enter
    {{78}, 74},    // keypad -
    {{79}, 188},   // F18
    {{80}, 189},   // F19
    {{81}, 117},   // keypad =
    {{82}, 82},    // keypad 0
    {{83}, 79},    // keypad 1
    {{84}, 80},    // keypad 2
    {{85}, 81},    // keypad 3
    {{86}, 75},    // keypad 4
    {{87}, 76},    // keypad 5
    {{88}, 77},    // keypad 6
    {{89}, 71},    // keypad 7
    {{90}, 190},   // F20
    {{91}, 72},    // keypad 8
    {{92}, 73},    // keypad 9
    {{96}, 63},    // F5
    {{97}, 64},    // F6
    {{98}, 65},    // F7
    {{99}, 61},    // F3
    {{100}, 66},   // F8
    {{101}, 67},   // F9
    {{103}, 87},   // F11
    {{105}, 183},  // F13
    {{106}, 186},  // F16
    {{107}, 184},  // F14
    {{109}, 68},   // F10
    {{110}, 127},  // context menu (Menu/Compose)
    {{111}, 88},   // F12
    {{113}, 185},  // F15
    {{114}, 110},  // Help, at the position of Insert
    {{115}, 102},  // Home
    {{116}, 104},  // Page Up
    {{117}, 111},  // forward delete
    {{118}, 62},   // F4
    {{119}, 107},  // End
    {{120}, 60},   // F2
    {{121}, 109},  // Page Down
    {{122}, 59},   // F1
    {{123}, 105},  // left arrow
    {{124}, 106},  // right arrow
    {{125}, 108},  // down arrow
    {{126}, 103},  // up arrow
}};

constexpr bool sortedByCode() {
    for (std::size_t i = 1; i < kEntries.size(); ++i) {
        if (!(kEntries[i - 1].code < kEntries[i].code)) {
            return false;
        }
    }
    return true;
}
static_assert(sortedByCode(), "entries must be ordered by virtual key code");

// evdev code → virtual key code + 1 (0: no counterpart); every mapped evdev code is below 256.
constexpr std::array<std::uint16_t, 256> reverseTable() {
    std::array<std::uint16_t, 256> table{};
    for (const auto& entry : kEntries) {
        table[entry.evdev] = static_cast<std::uint16_t>(entry.code.rawValue + 1);
    }
    return table;
}
constexpr std::array<std::uint16_t, 256> kByEvdev = reverseTable();

constexpr bool oneToOne() {
    std::size_t mapped = 0;
    for (std::uint16_t slot : kByEvdev) {
        mapped += slot != 0 ? 1 : 0;
    }
    return mapped == kEntries.size();
}
static_assert(oneToOne(), "no two keys may share an evdev code");

}  // namespace key_code_table_detail

std::optional<std::uint16_t> KeyCodeTable::evdevCode(HotkeyCode code) {
    const auto& entries = key_code_table_detail::kEntries;
    const auto it = std::lower_bound(entries.begin(), entries.end(), code,
                                     [](const Entry& entry, HotkeyCode wanted) { return entry.code < wanted; });
    if (it == entries.end() || it->code != code) {
        return std::nullopt;
    }
    return it->evdev;
}

std::optional<HotkeyCode> KeyCodeTable::fromEvdev(std::uint16_t evdev) {
    if (evdev >= key_code_table_detail::kByEvdev.size() || key_code_table_detail::kByEvdev[evdev] == 0) {
        return std::nullopt;
    }
    return HotkeyCode{static_cast<std::uint16_t>(key_code_table_detail::kByEvdev[evdev] - 1)};
}

std::optional<std::uint8_t> KeyCodeTable::xKeycode(HotkeyCode code) {
    const auto evdev = evdevCode(code);
    if (!evdev || *evdev + xKeycodeOffset > 255) {
        return std::nullopt;
    }
    return static_cast<std::uint8_t>(*evdev + xKeycodeOffset);
}

std::optional<HotkeyCode> KeyCodeTable::fromXKeycode(std::uint32_t xKeycode) {
    if (xKeycode < xKeycodeOffset || xKeycode > 255) {
        return std::nullopt;
    }
    return fromEvdev(static_cast<std::uint16_t>(xKeycode - xKeycodeOffset));
}

std::span<const KeyCodeTable::Entry> KeyCodeTable::entries() { return key_code_table_detail::kEntries; }

}  // namespace veska
