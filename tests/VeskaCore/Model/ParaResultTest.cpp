/*
 * Checks the text names of the reasons for a miss and the equality of paragraph results. Names
 * convert both ways and must match exactly, without trimming or case folding.
 */
#include "VeskaCore/Model/ParaResult.h"

#include <gtest/gtest.h>

namespace veska {
namespace {

TEST(ParaMissTest, RawValuesMatchExactly) {
    // The enumerator's own spelling, newTake, is not a raw value; only the hyphenated form is.
    const struct {
        const char* raw;
        std::optional<ParaMiss> expected;
    } cases[] = {
        {"mismatch", ParaMiss::mismatch},
        {"closed", ParaMiss::closed},
        {"timeout", ParaMiss::timeout},
        {"new-take", ParaMiss::newTake},
        {"newTake", {}},
        {"New-take", {}},
        {"", {}},
        {"new-take ", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raw);
        const auto miss = paraMissFromRawValue(c.raw);
        EXPECT_EQ(miss, c.expected);
        // Only names that were recognised can be turned back into text.
        if (miss) {
            EXPECT_EQ(rawValue(*miss), c.raw);
        }
    }
}

TEST(ParaResultTest, EqualityComparesCaseAndPayload) {
    EXPECT_EQ(ParaResult::paragraphs("caf\u00E9", {{0, 4}}), ParaResult::paragraphs("cafe\u0301", {{0, 4}}));
    EXPECT_NE(ParaResult::paragraphs("a", {{0, 1}}), ParaResult::paragraphs("a", {}));
    EXPECT_NE(ParaResult::paragraphs("a", {}), ParaResult::paragraphs("b", {}));
    EXPECT_EQ(ParaResult::missed(ParaMiss::timeout), ParaResult::missed(ParaMiss::timeout));
    EXPECT_NE(ParaResult::missed(ParaMiss::timeout), ParaResult::missed(ParaMiss::closed));
    // A miss is not the same as a success with empty text and no ranges.
    EXPECT_NE(ParaResult::missed(ParaMiss::mismatch), ParaResult::paragraphs("", {}));
}

}  // namespace
}  // namespace veska
