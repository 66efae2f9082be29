#pragma once

#include <optional>
#include <string>

namespace veska {

// Maps an AT-SPI role onto the role names the routing rules know. Pure; no bus involved.
struct AtspiRoleMap {
    struct Mapped {
        std::optional<std::string> role;
        std::optional<std::string> subrole;
        friend bool operator==(const Mapped&, const Mapped&) = default;
    };

    // `atspiRole` is an AtspiRole value; `multiLine` the element's MULTI_LINE state. Entries and plain text
    // (GTK's entry reports "text") are text areas when multi-line, text fields otherwise; password text is a text
    // field with the secure subrole; a web document is a web area; frames, windows and dialogs are windows; the
    // application is the application. Any other role keeps its AT-SPI name ("push button").
    static Mapped map(int atspiRole, bool multiLine);
};

}  // namespace veska
