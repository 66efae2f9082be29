#pragma once

#include <string_view>

namespace veska {

// The key combination that makes the target paste. Fields paste on Ctrl+V; a terminal takes Ctrl+V as a control
// character (the next key typed literally) and pastes on a chord of its own: VTE-based and most other terminals on
// Ctrl+Shift+V (the clipboard), xterm and rxvt on Shift+Insert (the primary selection).
enum class PasteChord { controlV, controlShiftV, shiftInsert };

// "ctrl+v", "ctrl+shift+v", "shift+insert": what log lines show.
constexpr std::string_view rawValue(PasteChord chord) {
    switch (chord) {
        case PasteChord::controlV:
            return "ctrl+v";
        case PasteChord::controlShiftV:
            return "ctrl+shift+v";
        case PasteChord::shiftInsert:
            return "shift+insert";
    }
    return "ctrl+v";
}

}  // namespace veska
