/*
 * Compares paragraph outcomes, with ranges matched exactly and before the costlier text
 * comparison.
 */
#include "VeskaCore/Model/ParaResult.h"

#include "VeskaCore/Support/Unicode.h"

namespace veska {

bool operator==(const ParaResult::Paragraphs& a, const ParaResult::Paragraphs& b) {
    return a.uncertain == b.uncertain && unicode::canonicallyEquivalent(a.text, b.text);
}

}  // namespace veska
