#include "VeskaUiModel/Bubble/TerminalKind.h"

namespace veska {

TerminalKind TerminalKinds::from(const std::optional<std::string>& code) {
    if (code == "too_long") {
        return TerminalKind::tooLong;
    }
    if (code == "forbidden_origin") {
        return TerminalKind::forbiddenOrigin;
    }
    if (code == "client_outdated") {
        return TerminalKind::clientOutdated;
    }
    return TerminalKind::other;
}

}  // namespace veska
