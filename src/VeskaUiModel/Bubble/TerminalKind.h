#pragma once

#include <optional>
#include <string>

namespace veska {

// Which terminal problem card a failed take shows, from the take controller's failure code.
enum class TerminalKind { tooLong, forbiddenOrigin, clientOutdated, other };

struct TerminalKinds {
    // Exact, case-sensitive: ErrorEvent::tooLongCode, TakeMachine::forbiddenOriginCode and
    // ApiCompat::clientOutdatedError; any other code or none is other.
    static TerminalKind from(const std::optional<std::string>& code);
};

}  // namespace veska
