/*
 * Checks the fixed set of retention policies: their order, ranks, raw strings, comparison and
 * hashing. Rank runs from 0 for untilText to 3 for untilDeleted and equals the position in
 * allCases(), so the tests walk that list and compare each case with a table or with its rank. The
 * lookup from a string gives an optional, empty when the text is not an exact raw value.
 */
#include "VeskaCore/Retention/RetentionPolicy.h"

#include <gtest/gtest.h>

#include <string>
#include <unordered_set>

namespace veska {
namespace {

TEST(RetentionPolicyTest, CasesKeepTheirOrderRanksAndRawValues) {
    struct Row {
        RetentionPolicy policy;
        const char* rawValue;
    };
    const Row rows[] = {
        {RetentionPolicy::untilText, "untilText"},
        {RetentionPolicy::hours24, "hours24"},
        {RetentionPolicy::days30, "days30"},
        {RetentionPolicy::untilDeleted, "untilDeleted"},
    };
    auto all = RetentionPolicy::allCases();
    ASSERT_EQ(all.size(), std::size(rows));
    for (int rank = 0; rank < static_cast<int>(std::size(rows)); ++rank) {
        const Row& row = rows[rank];
        SCOPED_TRACE(row.rawValue);
        EXPECT_EQ(all[rank], row.policy);
        EXPECT_EQ(row.policy.durationRank(), rank);
        EXPECT_EQ(row.policy.rawValue(), row.rawValue);
        EXPECT_EQ(RetentionPolicy::fromRawValue(row.rawValue), row.policy);
    }
}

TEST(RetentionPolicyTest, RawValuesMatchExactly) {
    for (const char* text : {"", "UntilText", "untiltext", "untilText ", " hours24", "HOURS24", "days 30"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(RetentionPolicy::fromRawValue(text), std::nullopt);
    }
    // The explicit length 8 keeps the trailing zero byte in the view; built from the bare literal,
    // it would end after seven characters and be the valid "hours24".
    EXPECT_EQ(RetentionPolicy::fromRawValue(std::string_view("hours24\0", 8)), std::nullopt);
}

// Shorter goes strictly by rank: never for equal policies, never than untilText, always than untilDeleted
// (except for untilDeleted itself).
TEST(RetentionPolicyTest, IsShorterIsStrictRankOrder) {
    for (RetentionPolicy policy : RetentionPolicy::allCases()) {
        for (RetentionPolicy than : RetentionPolicy::allCases()) {
            SCOPED_TRACE(std::string(policy.rawValue()) + " than " + std::string(than.rawValue()));
            EXPECT_EQ(policy.isShorter(than), policy.durationRank() < than.durationRank());
        }
        EXPECT_FALSE(policy.isShorter(RetentionPolicy::untilText));
        EXPECT_FALSE(RetentionPolicy::untilDeleted.isShorter(policy));
    }
    EXPECT_TRUE(RetentionPolicy::hours24.isShorter(RetentionPolicy::days30));
    EXPECT_FALSE(RetentionPolicy::days30.isShorter(RetentionPolicy::hours24));
}

TEST(RetentionPolicyTest, EqualityAndHashingGoByCase) {
    std::unordered_set<RetentionPolicy> seen;
    for (RetentionPolicy policy : RetentionPolicy::allCases()) {
        // The first insert must find no equal entry; the second, of the same case obtained through
        // its raw value, must find one, which needs equal hashes as well as equality.
        EXPECT_TRUE(seen.insert(policy).second);
        EXPECT_FALSE(seen.insert(*RetentionPolicy::fromRawValue(policy.rawValue())).second);
    }
    EXPECT_NE(RetentionPolicy::untilText, RetentionPolicy::untilDeleted);
}

}  // namespace
}  // namespace veska
