/*
 * Checks which changes of the storage option need confirmation, what a confirmed change deletes,
 * and the wording shown for both. Requests are compared as whole StorageChange values, so the
 * target option and the deletion flags must match along with the confirm or apply choice.
 */
#include "VeskaUiModel/Storage/StorageChange.h"

#include <gtest/gtest.h>

namespace veska {
namespace storage_change_test {

constexpr StorageOption nothing = StorageOption::keepNothing;
constexpr StorageOption textOnly = StorageOption::keepTextOnly;
constexpr StorageOption textAndAudio = StorageOption::keepTextAndAudio;

// The rows cover all nine pairs of the three options. Moving to an option that keeps less gives
// confirm with a deletion; staying or moving to one that keeps more gives apply.
TEST(StorageChangeTest, EveryPairOfOptions) {
    struct Row {
        StorageOption from;
        StorageOption to;
        StorageChange expected;
    };
    // The first flag stands for the audio and the second for the log.
    const StorageDeletion audio{true, false};
    const StorageDeletion audioAndLog{true, true};
    const Row rows[] = {
        {textAndAudio, textOnly, StorageChange::confirm(textOnly, audio)},
        {textAndAudio, nothing, StorageChange::confirm(nothing, audioAndLog)},
        // Deletes both, although text-only kept no audio: recordings may still wait for their text.
        {textOnly, nothing, StorageChange::confirm(nothing, audioAndLog)},
        {nothing, nothing, StorageChange::apply(nothing)},
        {textOnly, textOnly, StorageChange::apply(textOnly)},
        {textAndAudio, textAndAudio, StorageChange::apply(textAndAudio)},
        {nothing, textOnly, StorageChange::apply(textOnly)},
        {nothing, textAndAudio, StorageChange::apply(textAndAudio)},
        {textOnly, textAndAudio, StorageChange::apply(textAndAudio)},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(StorageChange::request(row.from, row.to), row.expected)
            << row.from.rawValue() << " -> " << row.to.rawValue();
    }
}

TEST(StorageChangeTest, MessagesAndLabels) {
    EXPECT_EQ(StorageDeletion::on(nothing).message(),
              "Your dictation log and any saved recordings on this device are deleted now.");
    EXPECT_EQ(StorageDeletion::on(textOnly).message(),
              "Saved recordings on this device are deleted now. Your dictation log stays.");
    // Keeping both deletes neither, so the flags are compared here instead of a message.
    EXPECT_EQ(StorageDeletion::on(textAndAudio), (StorageDeletion{false, false}));

    EXPECT_EQ(StorageChange::label(nothing), "Keep nothing");
    EXPECT_EQ(StorageChange::label(textOnly), "Keep text only");
    EXPECT_EQ(StorageChange::label(textAndAudio), "Keep text and audio");
}

}  // namespace storage_change_test
}  // namespace veska
