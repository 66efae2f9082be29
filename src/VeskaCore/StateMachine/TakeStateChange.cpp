#include "VeskaCore/StateMachine/TakeStateChange.h"

#include "VeskaCore/Support/Unicode.h"

namespace veska {

bool operator==(const TakeStateChange::LanguageIdentified& a, const TakeStateChange::LanguageIdentified& b) {
    return unicode::canonicallyEquivalent(a.language, b.language);
}

bool operator==(const TakeStateChange::Completed& a, const TakeStateChange::Completed& b) {
    return unicode::canonicallyEquivalent(a.finalText, b.finalText);
}

bool operator==(const TakeStateChange::Failed& a, const TakeStateChange::Failed& b) {
    return unicode::canonicallyEquivalent(a.errorDescription, b.errorDescription);
}

}  // namespace veska
