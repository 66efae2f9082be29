#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <vector>

#include "VeskaInput/FinalRouting/UiPhase.h"

namespace veska {

// The desktop permissions the application depends on, in the order the settings window lists them. Whether
// each can be checked or granted on this desktop is the platform layer's business; the model only names them
// and says which are needed.
enum class Permission { microphone, accessibility, inputMonitoring };

struct Permissions {
    static constexpr std::array<Permission, 3> allCases{Permission::microphone, Permission::accessibility,
                                                        Permission::inputMonitoring};

    static std::string_view title(Permission permission);
    static std::string_view why(Permission permission);
    // What a granted row reads, in this desktop's words: the sound server answers, the accessibility bus is on,
    // the display lets the program read the shortcut's keys.
    static std::string_view grantedState(Permission permission);
    // The desktop's settings page for the permission. None on this platform: no desktop-neutral page grants
    // these, so the shell shows the texts and opens nothing.
    static std::optional<std::string_view> settingsURL(Permission permission);
    // Whether asking for the permission can change anything: only accessibility, whose request turns the
    // session's accessibility bus on after the user's consent. The sound server and the display grant the
    // others or not, so their rows offer no button.
    static bool requestable(Permission permission);

    // Microphone always; accessibility when the final text is inserted into the focused field (p2); input
    // monitoring when the shortcut reads the keyboard through the key listener (the hold kinds). In the
    // order of allCases.
    static std::vector<Permission> needed(UiPhase phase, bool shortcutReadsKeyboard);
};

}  // namespace veska
