#include "VeskaInput/Shortcut/ComboPress.h"

namespace veska {

std::optional<HotkeyAction> ComboPress::pressed(std::uint64_t atMs, bool capturing) {
    if (held) {
        return std::nullopt;
    }
    held = true;
    if (capturing) {
        startedAt.reset();
        return HotkeyAction::stopHandsFree;
    }
    startedAt = atMs;
    return HotkeyAction::startHandsFree;
}

std::optional<HotkeyAction> ComboPress::released(std::uint64_t atMs) {
    held = false;
    if (!startedAt) {
        return std::nullopt;
    }
    const std::uint64_t pressedAt = *startedAt;
    startedAt.reset();
    // Compared as a difference so a press time near the top of the range cannot wrap.
    if (atMs >= pressedAt && atMs - pressedAt >= holdMs) {
        return HotkeyAction::stopPushToTalk;
    }
    return std::nullopt;
}

}  // namespace veska
