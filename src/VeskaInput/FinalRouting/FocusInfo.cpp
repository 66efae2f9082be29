/*
 * Reduces raw focus facts to three independent flags; an absent role, subrole or process id simply
 * fails its test.
 */
#include "VeskaInput/FinalRouting/FocusInfo.h"

#include <algorithm>

namespace veska {

FocusInfo FocusInfo::classify(std::optional<std::string_view> role, std::optional<std::string_view> subrole,
                              bool selectedTextSettable, bool secureInputEnabled,
                              std::optional<std::int32_t> focusedPid, std::optional<std::int32_t> takeStartPid) {
    FocusInfo info;
    // A settable selection suffices, whatever the role.
    info.isEditableTextField = selectedTextSettable || (role && std::find(editableRoles.begin(), editableRoles.end(),
                                                                          *role) != editableRoles.end());
    info.isSecure = secureInputEnabled || (subrole && *subrole == secureSubrole);
    // Both ids must be present: comparing the optionals directly would call two unknown ids equal.
    info.isSameAppAsTakeStart = focusedPid && takeStartPid && *focusedPid == *takeStartPid;
    return info;
}

}  // namespace veska
