/*
 * Checks KeyCodeTable, which translates hotkey codes to Linux evdev codes and X keycodes and back.
 * One test compares the table with a hand-written list, another walks the table's own entries to
 * see that both directions agree, and the last makes sure that codes outside it give nullopt. The
 * list is what ties the numbers to actual keys; the walk alone would accept two swapped ones.
 */
#include "VeskaInput/Hotkey/KeyCodeTable.h"

#include <gtest/gtest.h>

#include <linux/input-event-codes.h>

#include <set>
#include <string>

namespace veska {
namespace {

struct Named {
    std::uint16_t code;
    std::uint16_t evdev;
    // Shown when a row fails; it isn't compared with anything in the table.
    const char* name;
};

// The expected position of every mapped key, written with the kernel's own key names so that a wrong number in
// the table shows up as a mismatch here.
// clang-format off
const Named kExpected[] = {
    {0, KEY_A, "A"}, {1, KEY_S, "S"}, {2, KEY_D, "D"}, {3, KEY_F, "F"}, {4, KEY_H, "H"}, {5, KEY_G, "G"},
    {6, KEY_Z, "Z"}, {7, KEY_X, "X"}, {8, KEY_C, "C"}, {9, KEY_V, "V"}, {11, KEY_B, "B"}, {12, KEY_Q, "Q"},
    {13, KEY_W, "W"}, {14, KEY_E, "E"}, {15, KEY_R, "R"}, {16, KEY_Y, "Y"}, {17, KEY_T, "T"},
    {18, KEY_1, "1"}, {19, KEY_2, "2"}, {20, KEY_3, "3"}, {21, KEY_4, "4"}, {22, KEY_6, "6"},
    {23, KEY_5, "5"}, {24, KEY_EQUAL, "="}, {25, KEY_9, "9"}, {26, KEY_7, "7"}, {27, KEY_MINUS, "-"},
    {28, KEY_8, "8"}, {29, KEY_0, "0"}, {30, KEY_RIGHTBRACE, "]"}, {31, KEY_O, "O"}, {32, KEY_U, "U"},
    {33, KEY_LEFTBRACE, "["}, {34, KEY_I, "I"}, {35, KEY_P, "P"}, {36, KEY_ENTER, "Return"},
    {37, KEY_L, "L"}, {38, KEY_J, "J"}, {39, KEY_APOSTROPHE, "'"}, {40, KEY_K, "K"},
    {41, KEY_SEMICOLON, ";"}, {42, KEY_BACKSLASH, "\\"}, {43, KEY_COMMA, ","}, {44, KEY_SLASH, "/"},
    {45, KEY_N, "N"}, {46, KEY_M, "M"}, {47, KEY_DOT, "."}, {48, KEY_TAB, "Tab"}, {49, KEY_SPACE, "Space"},
    {50, KEY_GRAVE, "`"}, {51, KEY_BACKSPACE, "Delete"}, {53, KEY_ESC, "Esc"},
    {54, KEY_RIGHTMETA, "right Command"}, {55, KEY_LEFTMETA, "Command"}, {56, KEY_LEFTSHIFT, "Shift"},
    {57, KEY_CAPSLOCK, "Caps Lock"}, {58, KEY_LEFTALT, "Option"}, {59, KEY_LEFTCTRL, "Control"},
    {60, KEY_RIGHTSHIFT, "right Shift"}, {61, KEY_RIGHTALT, "right Option"},
    {62, KEY_RIGHTCTRL, "right Control"}, {64, KEY_F17, "F17"}, {65, KEY_KPDOT, "keypad ."},
    {67, KEY_KPASTERISK, "keypad *"}, {69, KEY_KPPLUS, "keypad +"}, {72, KEY_VOLUMEUP, "volume up"},
    {73, KEY_VOLUMEDOWN, "volume down"}, {74, KEY_MUTE, "mute"}, {75, KEY_KPSLASH, "keypad /"},
    {76, KEY_KPENTER, "keypad Enter"}, {78, KEY_KPMINUS, "keypad -"}, {79, KEY_F18, "F18"},
    {80, KEY_F19, "F19"}, {81, KEY_KPEQUAL, "keypad ="}, {82, KEY_KP0, "keypad 0"}, {83, KEY_KP1, "keypad 1"},
    {84, KEY_KP2, "keypad 2"}, {85, KEY_KP3, "keypad 3"}, {86, KEY_KP4, "keypad 4"}, {87, KEY_KP5, "keypad 5"},
    {88, KEY_KP6, "keypad 6"}, {89, KEY_KP7, "keypad 7"}, {90, KEY_F20, "F20"}, {91, KEY_KP8, "keypad 8"},
    {92, KEY_KP9, "keypad 9"}, {96, KEY_F5, "F5"}, {97, KEY_F6, "F6"}, {98, KEY_F7, "F7"}, {99, KEY_F3, "F3"},
    {100, KEY_F8, "F8"}, {101, KEY_F9, "F9"}, {103, KEY_F11, "F11"}, {105, KEY_F13, "F13"},
    {106, KEY_F16, "F16"}, {107, KEY_F14, "F14"}, {109, KEY_F10, "F10"}, {110, KEY_COMPOSE, "menu"},
    {111, KEY_F12, "F12"}, {113, KEY_F15, "F15"}, {114, KEY_INSERT, "Help/Insert"}, {115, KEY_HOME, "Home"},
    {116, KEY_PAGEUP, "Page Up"}, {117, KEY_DELETE, "forward delete"}, {118, KEY_F4, "F4"},
    {119, KEY_END, "End"}, {120, KEY_F2, "F2"}, {121, KEY_PAGEDOWN, "Page Down"}, {122, KEY_F1, "F1"},
    {123, KEY_LEFT, "left"}, {124, KEY_RIGHT, "right"}, {125, KEY_DOWN, "down"}, {126, KEY_UP, "up"},
};
// clang-format on

TEST(KeyCodeTableTest, EveryKeyMapsToItsUsLayoutPosition) {
    // The loop looks up just the listed keys, so the equal count is what exposes a table entry
    // missing from the list. A key added to the table needs a row in kExpected too.
    ASSERT_EQ(KeyCodeTable::entries().size(), std::size(kExpected));
    for (const Named& key : kExpected) {
        EXPECT_EQ(KeyCodeTable::evdevCode(HotkeyCode{key.code}), key.evdev) << key.name;
    }
}

TEST(KeyCodeTableTest, EveryMappedKeyRoundTripsThroughEvdevAndXKeycodes) {
    // Kept across the loop to catch two hotkey codes sharing one evdev code; the way back could
    // return just one of them.
    std::set<std::uint16_t> evdevSeen;
    for (const KeyCodeTable::Entry& entry : KeyCodeTable::entries()) {
        EXPECT_TRUE(evdevSeen.insert(entry.evdev).second) << "evdev " << entry.evdev << " used twice";
        EXPECT_EQ(KeyCodeTable::evdevCode(entry.code), entry.evdev);
        EXPECT_EQ(KeyCodeTable::fromEvdev(entry.evdev), entry.code) << "code " << entry.code.rawValue;
        const auto x = KeyCodeTable::xKeycode(entry.code);
        // ASSERT rather than EXPECT, since the next lines dereference x; a failure here ends the
        // test.
        ASSERT_TRUE(x.has_value()) << "code " << entry.code.rawValue;
        // X servers on Linux number keys as the evdev code plus 8: KEY_A is 30, so its X keycode
        // is 38.
        EXPECT_EQ(*x, entry.evdev + KeyCodeTable::xKeycodeOffset);
        EXPECT_EQ(KeyCodeTable::fromXKeycode(*x), entry.code);
    }
}

TEST(KeyCodeTableTest, KeysWithoutACounterpartMapToNothing) {
    // Fn, the ISO section key, an unused code, Clear, the Japanese-layout keys, codes past the table.
    for (std::uint16_t code : {63, 10, 52, 66, 68, 70, 71, 77, 93, 94, 95, 102, 104, 108, 112, 127, 200, 65535}) {
        // Both lookups must be empty, because an X keycode is the evdev code plus an offset and
        // here there is no evdev code to start from.
        EXPECT_EQ(KeyCodeTable::evdevCode(HotkeyCode{code}), std::nullopt) << code;
        EXPECT_EQ(KeyCodeTable::xKeycode(HotkeyCode{code}), std::nullopt) << code;
    }
    // KEY_RESERVED is 0, so on the evdev side zero is no key, while hotkey code 0 is the letter A.
    for (std::uint16_t evdev :
         {KEY_RESERVED, KEY_SYSRQ, KEY_SCROLLLOCK, KEY_PAUSE, KEY_NUMLOCK, KEY_102ND, KEY_FN, KEY_POWER, 0x2ff}) {
        EXPECT_EQ(KeyCodeTable::fromEvdev(evdev), std::nullopt) << evdev;
    }
    // 0 and 7 lie below the offset of 8, where an unsigned subtraction would wrap round to a huge
    // number; 256 is one past the largest 8-bit X keycode; the last value would lose its upper
    // half if narrowed to 16 bits before a range check.
    for (std::uint32_t x : {0u, 7u, 256u, 0xffffffffu}) {
        EXPECT_EQ(KeyCodeTable::fromXKeycode(x), std::nullopt) << x;
    }
}

}  // namespace
}  // namespace veska
