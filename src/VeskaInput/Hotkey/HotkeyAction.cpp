/*
 * Spells each gesture action as text through one switch.
 */
#include "VeskaInput/Hotkey/HotkeyAction.h"

namespace veska {

std::string_view rawValue(HotkeyAction action) {
    switch (action) {
        case HotkeyAction::startPushToTalk:
            return "startPushToTalk";
        case HotkeyAction::stopPushToTalk:
            return "stopPushToTalk";
        case HotkeyAction::startHandsFree:
            return "startHandsFree";
        case HotkeyAction::stopHandsFree:
            return "stopHandsFree";
        case HotkeyAction::cancel:
            return "cancel";
        case HotkeyAction::pasteLast:
            return "pasteLast";
    }
    // Reached only by a value outside the enumerators; with no default label, a compiler can warn
    // when a new action lacks its case.
    return "unknown";
}

}  // namespace veska
