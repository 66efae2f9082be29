/*
 * Picks the paste chord of a focused terminal. The role is compared first, then the window class
 * table is scanned and the first match ends the search.
 */
#include "VeskaInput/Insertion/TerminalPaste.h"

#include <algorithm>

namespace veska {

namespace terminal_paste_detail {

bool sameIgnoringAsciiCase(std::string_view left, std::string_view right) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    // The sizes must be compared first: std::equal reads as many characters of `right` as `left`
    // has.
    return left.size() == right.size() &&
           std::equal(left.begin(), left.end(), right.begin(), [&](char a, char b) { return lower(a) == lower(b); });
}

}  // namespace terminal_paste_detail

std::optional<PasteChord> TerminalPaste::chord(std::optional<std::string_view> role, std::string_view windowClass) {
    // An absent role equals no string, so it falls through to the window class.
    if (role == terminalRole) {
        return PasteChord::controlShiftV;
    }
    for (const auto& [name, chord] : windowClasses) {
        if (terminal_paste_detail::sameIgnoringAsciiCase(name, windowClass)) {
            return chord;
        }
    }
    return std::nullopt;
}

}  // namespace veska
