#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "VeskaInput/Hotkey/HotkeyMode.h"

namespace veska {

// How the user starts dictation from the keyboard; stored in the settings by its raw value.
enum class ShortcutKind { combo, holdFn, holdCtrlOpt, off };

struct ShortcutKinds {
    // In the order the settings window lists them.
    static constexpr std::array<ShortcutKind, 4> allCases{ShortcutKind::combo, ShortcutKind::holdFn,
                                                          ShortcutKind::holdCtrlOpt, ShortcutKind::off};
};

// "combo", "holdFn", "holdCtrlOpt", "off".
std::string_view rawValue(ShortcutKind kind);
// Exactly the four raw values; any other text gives none (the settings then fall back to their default).
std::optional<ShortcutKind> shortcutKindFromRawValue(std::string_view raw);
// The texts the settings window shows.
std::string_view label(ShortcutKind kind);
std::string_view hint(ShortcutKind kind);
// The gesture machine mode of the hold kinds; none for combo and off.
std::optional<HotkeyMode> tapMode(ShortcutKind kind);
// True exactly for the hold kinds, which need the keyboard listener.
bool needsInputMonitoring(ShortcutKind kind);

}  // namespace veska
