/*
 * Holds the fixed texts of the permission rows and decides which permissions a configuration
 * needs. The texts depend on the permission alone, while needed() works from the phase and the
 * shortcut, so nothing here asks the desktop for a live state.
 */
#include "VeskaUiModel/Settings/Permission.h"

namespace veska {

std::string_view Permissions::title(Permission permission) {
    switch (permission) {
        case Permission::microphone:
            return "Microphone";
        case Permission::accessibility:
            return "Accessibility bus";
        case Permission::inputMonitoring:
            return "Global shortcut keys";
    }
    // Reached only by a value outside the enumeration; without a default label, a compiler can
    // warn about a case left out.
    return {};
}

std::string_view Permissions::grantedState(Permission permission) {
    switch (permission) {
        case Permission::microphone:
            return "Available";
        case Permission::accessibility:
            return "On";
        case Permission::inputMonitoring:
            return "Allowed";
    }
    return {};
}

std::string_view Permissions::why(Permission permission) {
    switch (permission) {
        case Permission::microphone:
            return "Required to record your voice.";
        case Permission::accessibility:
            return "Required to insert transcribed text directly into other applications.";
        case Permission::inputMonitoring:
            return "Required only for the Hold Ctrl+Alt shortcut";
    }
    return {};
}

std::optional<std::string_view> Permissions::settingsURL(Permission) { return std::nullopt; }

bool Permissions::requestable(Permission permission) { return permission == Permission::accessibility; }

std::vector<Permission> Permissions::needed(UiPhase phase, bool shortcutReadsKeyboard) {
    // Appending in declaration order keeps the order of allCases: finalInBubble with a key-reading
    // shortcut gives microphone, then inputMonitoring.
    std::vector<Permission> out{Permission::microphone};
    if (phase == UiPhase::finalIntoField) {
        out.push_back(Permission::accessibility);
    }
    if (shortcutReadsKeyboard) {
        out.push_back(Permission::inputMonitoring);
    }
    return out;
}

}  // namespace veska
