#include "VeskaCore/StateMachine/TakeState.h"

#include "VeskaCore/Support/Unicode.h"

namespace veska {

bool operator==(const TakeState::Waiting& a, const TakeState::Waiting& b) {
    return unicode::canonicallyEquivalent(a.reason, b.reason);
}

bool operator==(const TakeState::Failed& a, const TakeState::Failed& b) {
    return unicode::canonicallyEquivalent(a.message, b.message);
}

}  // namespace veska
