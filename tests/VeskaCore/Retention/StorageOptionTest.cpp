/*
 * Checks the storage options: what each keeps, which retention policy its audio gets, and how
 * options are ranked, looked up by string, compared and hashed. Rank 0 is the strictest and equals
 * the first position in allCases(), so a table in the same order can be walked by index.
 * keepNothing and keepTextOnly share the untilText policy, so audioPolicy() alone cannot tell them
 * apart.
 */
#include "VeskaCore/Retention/StorageOption.h"

#include <gtest/gtest.h>

#include <string>
#include <unordered_set>

namespace veska {
namespace {

TEST(StorageOptionTest, CasesCarryTheirRules) {
    struct Row {
        StorageOption option;
        const char* rawValue;
        bool keepsText;
        bool keepsAudio;
        RetentionPolicy audioPolicy;
    };
    const Row rows[] = {
        {StorageOption::keepNothing, "keepNothing", false, false, RetentionPolicy::untilText},
        {StorageOption::keepTextOnly, "keepTextOnly", true, false, RetentionPolicy::untilText},
        {StorageOption::keepTextAndAudio, "keepTextAndAudio", true, true, RetentionPolicy::untilDeleted},
    };
    auto all = StorageOption::allCases();
    ASSERT_EQ(all.size(), std::size(rows));
    for (int rank = 0; rank < static_cast<int>(std::size(rows)); ++rank) {
        const Row& row = rows[rank];
        SCOPED_TRACE(row.rawValue);
        EXPECT_EQ(all[rank], row.option);
        EXPECT_EQ(row.option.rank(), rank);
        EXPECT_EQ(row.option.rawValue(), row.rawValue);
        // An empty result never equals the option, so a failed lookup fails here too.
        EXPECT_EQ(StorageOption::fromRawValue(row.rawValue), row.option);
        EXPECT_EQ(row.option.keepsText(), row.keepsText);
        EXPECT_EQ(row.option.keepsAudio(), row.keepsAudio);
        EXPECT_EQ(row.option.audioPolicy(), row.audioPolicy);
    }
    EXPECT_EQ(StorageOption::defaultOption, StorageOption::keepTextOnly);
}

TEST(StorageOptionTest, RawValuesMatchExactly) {
    // "untilText" is a valid raw value of RetentionPolicy, but not of this type.
    for (const char* text : {"", "KeepNothing", "keepnothing", "keepTextOnly ", "default", "untilText"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(StorageOption::fromRawValue(text), std::nullopt);
    }
}

// Stricter means keeps less: the change the settings ask the user to confirm.
TEST(StorageOptionTest, IsStricterIsStrictRankOrder) {
    for (StorageOption option : StorageOption::allCases()) {
        for (StorageOption than : StorageOption::allCases()) {
            SCOPED_TRACE(std::string(option.rawValue()) + " than " + std::string(than.rawValue()));
            EXPECT_EQ(option.isStricter(than), option.rank() < than.rank());
        }
        // keepTextAndAudio has the highest rank, so it is stricter than no option, itself
        // included.
        EXPECT_FALSE(StorageOption::keepTextAndAudio.isStricter(option));
    }
    EXPECT_TRUE(StorageOption::keepNothing.isStricter(StorageOption::keepTextOnly));
    EXPECT_FALSE(StorageOption::keepTextOnly.isStricter(StorageOption::keepTextOnly));
}

TEST(StorageOptionTest, EqualityAndHashingGoByCase) {
    std::unordered_set<StorageOption> seen;
    for (StorageOption option : StorageOption::allCases()) {
        EXPECT_TRUE(seen.insert(option).second);
        // The round trip through the raw value must give an equal option with the same hash, or
        // the set would take it as new.
        EXPECT_FALSE(seen.insert(*StorageOption::fromRawValue(option.rawValue())).second);
    }
}

}  // namespace
}  // namespace veska
