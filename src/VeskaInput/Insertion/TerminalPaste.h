#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <utility>

#include "VeskaInput/Platform/PasteChord.h"

namespace veska {

// Which focus is a terminal, and the chord it pastes on: the one place that knows terminals. A terminal that shows
// its focus on the accessibility bus says so by its role; one that does not (xterm) is known by the class of its
// window (WM_CLASS's class part). A terminal never gets Ctrl+V: it would type a control character. Pure.
struct TerminalPaste {
    static constexpr std::string_view terminalRole = "terminal";

    // Window classes of terminals and their chords. xterm and rxvt paste the primary selection on Shift+Insert
    // (xterm's default resources bind nothing to the clipboard); the others paste the clipboard on Ctrl+Shift+V.
    static constexpr std::array<std::pair<std::string_view, PasteChord>, 20> windowClasses{{
        {"XTerm", PasteChord::shiftInsert},
        {"UXTerm", PasteChord::shiftInsert},
        {"URxvt", PasteChord::shiftInsert},
        {"Rxvt", PasteChord::shiftInsert},
        {"Gnome-terminal", PasteChord::controlShiftV},
        {"Mate-terminal", PasteChord::controlShiftV},
        {"Xfce4-terminal", PasteChord::controlShiftV},
        {"Lxterminal", PasteChord::controlShiftV},
        {"Sakura", PasteChord::controlShiftV},
        {"Tilix", PasteChord::controlShiftV},
        {"Terminator", PasteChord::controlShiftV},
        {"Guake", PasteChord::controlShiftV},
        {"Tilda", PasteChord::controlShiftV},
        {"Terminology", PasteChord::controlShiftV},
        {"konsole", PasteChord::controlShiftV},
        {"QTerminal", PasteChord::controlShiftV},
        {"kitty", PasteChord::controlShiftV},
        {"Alacritty", PasteChord::controlShiftV},
        {"org.wezfurlong.wezterm", PasteChord::controlShiftV},
        {"st-256color", PasteChord::controlShiftV},
    }};

    // The chord for a focus of accessibility role `role` (the focus probe's name for it) in a window of class
    // `windowClass`; none when neither names a terminal. The role decides first: an accessible terminal pastes on
    // Ctrl+Shift+V. Classes compare without regard to ASCII case (applications disagree on it across versions).
    static std::optional<PasteChord> chord(std::optional<std::string_view> role, std::string_view windowClass);
};

}  // namespace veska
