/*
 * Translates AT-SPI role numbers into the role names used by the rest of the program. The mapping
 * gives a fixed name to the roles that have a counterpart and passes the others to a helper that
 * spells them out as text. Both steps depend on their arguments alone, so they can run on any
 * thread and with no bus.
 */
#include "VeskaLinux/Accessibility/AtspiRoleMap.h"

#include <atspi/atspi-constants.h>

#include <string>

namespace veska {

namespace atspi_role_map_detail {

// AT-SPI's own role names for the roles without a counterpart, as atspi_role_get_name spells them; kept here so
// this mapping needs no bus and no GLib.
std::string fallbackName(int role) {
    // A role not listed here keeps its number, so two unlisted roles stay distinguishable: 200
    // becomes "role 200".
    switch (role) {
        case ATSPI_ROLE_PUSH_BUTTON:
            return "push button";
        case ATSPI_ROLE_LABEL:
            return "label";
        case ATSPI_ROLE_PANEL:
            return "panel";
        case ATSPI_ROLE_SECTION:
            return "section";
        case ATSPI_ROLE_PARAGRAPH:
            return "paragraph";
        case ATSPI_ROLE_DOCUMENT_FRAME:
            return "document frame";
        case ATSPI_ROLE_TERMINAL:
            return "terminal";
        case ATSPI_ROLE_LIST:
            return "list";
        case ATSPI_ROLE_LIST_ITEM:
            return "list item";
        case ATSPI_ROLE_MENU_ITEM:
            return "menu item";
        case ATSPI_ROLE_CHECK_BOX:
            return "check box";
        case ATSPI_ROLE_SPIN_BUTTON:
            return "spin button";
        default:
            return "role " + std::to_string(role);
    }
}

}  // namespace atspi_role_map_detail

AtspiRoleMap::Mapped AtspiRoleMap::map(int atspiRole, bool multiLine) {
    switch (atspiRole) {
        case ATSPI_ROLE_ENTRY:
        case ATSPI_ROLE_TEXT:
            return {multiLine ? "AXTextArea" : "AXTextField", std::nullopt};
        case ATSPI_ROLE_PASSWORD_TEXT:
            // The role alone looks like an ordinary text field; only the subrole marks the content
            // as secret. The multi-line state is ignored here.
            return {"AXTextField", "AXSecureTextField"};
        case ATSPI_ROLE_COMBO_BOX:
            return {"AXComboBox", std::nullopt};
        case ATSPI_ROLE_DOCUMENT_WEB:
            return {"AXWebArea", std::nullopt};
        case ATSPI_ROLE_FRAME:
        case ATSPI_ROLE_WINDOW:
        case ATSPI_ROLE_DIALOG:
            return {"AXWindow", std::nullopt};
        case ATSPI_ROLE_APPLICATION:
            return {"AXApplication", std::nullopt};
        // Invalid gives no role at all, instead of a made-up name such as "role 0".
        case ATSPI_ROLE_INVALID:
            return {std::nullopt, std::nullopt};
        default:
            return {atspi_role_map_detail::fallbackName(atspiRole), std::nullopt};
    }
}

}  // namespace veska
