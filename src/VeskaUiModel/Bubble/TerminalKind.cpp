/*
 * Turns a failure code into the card to show by comparing it with three known codes in turn; an
 * absent code equals none of them and falls through to other.
 */
#include "VeskaUiModel/Bubble/TerminalKind.h"

#include "VeskaCore/Model/ApiCompat.h"
#include "VeskaCore/Model/ErrorEvent.h"
#include "VeskaCore/StateMachine/TakeMachine.h"

namespace veska {

TerminalKind TerminalKinds::from(const std::optional<std::string>& code) {
    if (code == ErrorEvent::tooLongCode) {
        return TerminalKind::tooLong;
    }
    if (code == TakeMachine::forbiddenOriginCode) {
        return TerminalKind::forbiddenOrigin;
    }
    if (code == ApiCompat::clientOutdatedError) {
        return TerminalKind::clientOutdated;
    }
    return TerminalKind::other;
}

}  // namespace veska
