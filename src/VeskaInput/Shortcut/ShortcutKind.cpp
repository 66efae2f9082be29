/*
 * Translates the shortcut kinds to and from their stored text, to the settings window's wording,
 * and to the gesture mode they run. The lookups are independent switches, so a new kind needs a
 * case in each of them.
 */
#include "VeskaInput/Shortcut/ShortcutKind.h"

namespace veska {

std::string_view rawValue(ShortcutKind kind) {
    switch (kind) {
        case ShortcutKind::combo:
            return "combo";
        case ShortcutKind::holdFn:
            return "holdFn";
        case ShortcutKind::holdCtrlOpt:
            return "holdCtrlOpt";
        case ShortcutKind::off:
            return "off";
    }
    return "off";
}

std::optional<ShortcutKind> shortcutKindFromRawValue(std::string_view raw) {
    // Searches by way of rawValue(), so the two directions cannot disagree, but a kind left out of
    // allCases would be written and never read back. The comparison is exact: "Combo" gives none.
    for (ShortcutKind kind : ShortcutKinds::allCases) {
        if (rawValue(kind) == raw) {
            return kind;
        }
    }
    return std::nullopt;
}

std::string_view label(ShortcutKind kind) {
    switch (kind) {
        case ShortcutKind::combo:
            return "Key combination";
        case ShortcutKind::holdFn:
            return "Hold Fn";
        case ShortcutKind::holdCtrlOpt:
            return "Hold Ctrl+Alt";
        case ShortcutKind::off:
            return "Off";
    }
    return "";
}

std::string_view hint(ShortcutKind kind) {
    switch (kind) {
        case ShortcutKind::combo:
            return "Press to start, press again to stop \u00b7 hold it to talk";
        case ShortcutKind::holdFn:
            return "Hold Fn to dictate \u00b7 Fn+Space hands-free";
        case ShortcutKind::holdCtrlOpt:
            return "Hold Ctrl+Alt / hands-free Ctrl+Alt+Space.";
        case ShortcutKind::off:
            return "No shortcut: use the mic.";
    }
    return "";
}

std::optional<HotkeyMode> tapMode(ShortcutKind kind) {
    switch (kind) {
        case ShortcutKind::holdFn:
            return HotkeyMode::fn;
        case ShortcutKind::holdCtrlOpt:
            return HotkeyMode::ctrlOpt;
        // Both give none, so a caller cannot tell combo from off by this result alone.
        case ShortcutKind::combo:
        case ShortcutKind::off:
            return std::nullopt;
    }
    return std::nullopt;
}

// Derived from tapMode() so that a kind given a gesture mode also asks for the listener without a
// second list to maintain.
bool needsInputMonitoring(ShortcutKind kind) { return tapMode(kind).has_value(); }

}  // namespace veska
