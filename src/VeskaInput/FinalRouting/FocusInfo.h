#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace veska {

// The three facts the routing rules use about the focused element of the front application. The role names
// are the accessibility roles the focus probe reports ("AXTextField"…); the Linux probe maps AT-SPI roles onto
// them. Plain value.
struct FocusInfo {
    bool isEditableTextField = false;
    bool isSecure = false;
    bool isSameAppAsTakeStart = false;

    static constexpr std::array<std::string_view, 4> editableRoles{"AXTextField", "AXTextArea", "AXComboBox",
                                                                   "AXSearchField"};
    static constexpr std::string_view secureSubrole = "AXSecureTextField";

    // Editable: the selected text can be set, or the role is an editable role. Secure: secure input is on, or
    // the subrole is the secure subrole. Same app: both process ids are known and equal. Pure.
    static FocusInfo classify(std::optional<std::string_view> role, std::optional<std::string_view> subrole,
                              bool selectedTextSettable, bool secureInputEnabled,
                              std::optional<std::int32_t> focusedPid, std::optional<std::int32_t> takeStartPid);

    friend bool operator==(const FocusInfo&, const FocusInfo&) = default;
};

}  // namespace veska
