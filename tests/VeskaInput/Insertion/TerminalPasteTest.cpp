#include "VeskaInput/Insertion/TerminalPaste.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace veska {
namespace {

// The route decision for terminals: which focus is one, and the chord it pastes on. A wrong row types Ctrl+V
// into a terminal (a control character) or Shift+Insert into a field.
TEST(TerminalPasteTest, RoleOrWindowClassDecidesTheChord) {
    struct Row {
        std::optional<std::string_view> role;
        std::string_view windowClass;
        std::optional<PasteChord> chord;
    };
    const Row rows[] = {
        // An accessible terminal says so by its role, whatever its window's class.
        {"terminal", "Sakura", PasteChord::controlShiftV},
        {"terminal", "SomeNewTerminal", PasteChord::controlShiftV},
        {"terminal", "", PasteChord::controlShiftV},
        // Without the bus, the class: xterm and rxvt paste the primary selection on Shift+Insert.
        {std::nullopt, "XTerm", PasteChord::shiftInsert},
        {std::nullopt, "UXTerm", PasteChord::shiftInsert},
        {std::nullopt, "URxvt", PasteChord::shiftInsert},
        {"AXApplication", "XTerm", PasteChord::shiftInsert},
        {std::nullopt, "Gnome-terminal", PasteChord::controlShiftV},
        {std::nullopt, "Xfce4-terminal", PasteChord::controlShiftV},
        {std::nullopt, "Lxterminal", PasteChord::controlShiftV},
        {std::nullopt, "kitty", PasteChord::controlShiftV},
        // Applications disagree on the class's case across versions.
        {std::nullopt, "xterm", PasteChord::shiftInsert},
        {std::nullopt, "SAKURA", PasteChord::controlShiftV},
        // A text field in a terminal's window is still the terminal's (its settings dialog aside, the paste goes
        // where the keyboard is).
        {"AXTextField", "Gnome-terminal", PasteChord::controlShiftV},
        // Not terminals: fields and editors paste on Ctrl+V.
        {"AXTextField", "Gedit", std::nullopt},
        {"AXTextArea", "Code", std::nullopt},
        {std::nullopt, "Chromium", std::nullopt},
        {std::nullopt, "", std::nullopt},
        // Only whole names count.
        {std::nullopt, "XTermish", std::nullopt},
        {std::nullopt, "Term", std::nullopt},
        {"terminals", "Gedit", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.role.value_or("-")) + " / " + std::string(row.windowClass));
        EXPECT_EQ(TerminalPaste::chord(row.role, row.windowClass), row.chord);
    }
}

}  // namespace
}  // namespace veska
