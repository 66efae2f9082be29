#pragma once

#include <optional>
#include <string_view>

#include "VeskaInput/Shortcut/ShortcutKind.h"
#include "VeskaUiModel/Settings/AppSettings.h"

namespace veska {

// Whether the desktop's key listener ever receives the Fn key (most keyboards handle Fn in their firmware, and an
// X server never sees it).
enum class FnKey { visible, invisible };

// What this desktop can really do, for the controls that depend on it: the settings window offers a control only
// when pressing it has an effect here. The shell publishes one value at launch; the defaults are this platform's
// (no Fn, no Word route, no per-program permission records to reset). Plain value; any thread.
struct DesktopOffers {
    // The note shown once when a stored Hold Fn gave way to the default shortcut.
    static constexpr std::string_view holdFnReplacedNote =
        "Hold Fn isn't available on this desktop; the shortcut is now Ctrl+Alt+Space";

    FnKey fnKey = FnKey::invisible;
    // Finals can be put into Microsoft Word by its own scripting.
    bool wordRoute = false;
    // The desktop keeps permission records for the program that a reset could remove.
    bool permissionReset = false;

    // Every kind but Hold Fn works wherever the key listener runs; Hold Fn only where Fn is seen.
    bool offers(ShortcutKind kind) const { return kind != ShortcutKind::holdFn || fnKey == FnKey::visible; }

    // A stored shortcut kind this desktop cannot offer becomes the default shortcut (kind and key combination,
    // so the note's combination is the one installed); the note to show when it did, nothing when the settings
    // stay as they are. Stored values are changed only here, so a second launch finds nothing to replace.
    std::optional<std::string_view> replaceUnofferedShortcut(AppSettings& settings) const;

    friend bool operator==(const DesktopOffers&, const DesktopOffers&) = default;
};

}  // namespace veska
