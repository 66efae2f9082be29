/*
 * Compares the text-carrying take changes by Unicode canonical equivalence, so a precomposed "é"
 * equals "e" followed by a combining accent, which a defaulted comparison would tell apart.
 */
#include "VeskaCore/StateMachine/TakeStateChange.h"

#include "VeskaCore/Support/Unicode.h"

namespace veska {

bool operator==(const TakeStateChange::LanguageIdentified& a, const TakeStateChange::LanguageIdentified& b) {
    return unicode::canonicallyEquivalent(a.language, b.language);
}

bool operator==(const TakeStateChange::Completed& a, const TakeStateChange::Completed& b) {
    return unicode::canonicallyEquivalent(a.finalText, b.finalText) && a.uncertainSpans == b.uncertainSpans &&
           a.paragraphs == b.paragraphs;
}

// Only the description gets the canonical comparison; the code must match exactly.
bool operator==(const TakeStateChange::Failed& a, const TakeStateChange::Failed& b) {
    return unicode::canonicallyEquivalent(a.errorDescription, b.errorDescription) && a.retry == b.retry &&
           a.code == b.code && a.apiInfo == b.apiInfo;
}

}  // namespace veska
