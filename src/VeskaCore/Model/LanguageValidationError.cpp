/*
 * Supplies equality for the error cases that carry text, treating a composed and a decomposed é as
 * the same.
 */
#include "VeskaCore/Model/LanguageValidationError.h"

#include "VeskaCore/Support/Unicode.h"

namespace veska {

// The defaulted comparison of the whole error ends up here once both sides are known to hold this
// case.
bool operator==(const LanguageValidationError::UnsupportedLanguage& a,
                const LanguageValidationError::UnsupportedLanguage& b) {
    return unicode::canonicallyEquivalent(a.code, b.code);
}

bool operator==(const LanguageValidationError::DuplicateLanguage& a,
                const LanguageValidationError::DuplicateLanguage& b) {
    return unicode::canonicallyEquivalent(a.code, b.code);
}

bool operator==(const LanguageValidationError::AutoLiteDisabled& a,
                const LanguageValidationError::AutoLiteDisabled& b) {
    return unicode::canonicallyEquivalent(a.reason, b.reason);
}

}  // namespace veska
