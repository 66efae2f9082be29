/*
 * Checks that text placed on the clipboard for a paste is later replaced by what the user had
 * there, unless someone else wrote in between. beginInsert() saves the content, writes the text
 * and returns a generation; restoreIfCurrent() acts on the latest generation alone, and
 * restorePendingNow() needs none. The fake store plays the user and counts snapshots and restores,
 * which shows when the restorer left the clipboard alone.
 */
#include "VeskaInput/Clipboard/ClipboardRestorer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "VeskaTesting/MemoryClipboardStore.h"

namespace veska {
namespace {

using testkit::MemoryClipboardStore;

ClipboardItem::Representation rep(std::string_view type, std::string_view bytes) {
    return MemoryClipboardStore::representation(type, bytes);
}

ClipboardItem textItem(std::string_view text) { return {{rep("text/plain;charset=utf-8", text)}}; }

class ClipboardRestorerTest : public ::testing::Test {
protected:
    ClipboardRestorerTest() {
        // The restorer takes ownership of the store, so the raw pointer is taken before the move
        // and stays usable only while the restorer keeps the store.
        auto store = std::make_unique<MemoryClipboardStore>(7);
        fake = store.get();
        restorer.emplace(std::move(store));
    }

    // Two items, one with three formats, make lost items, lost formats and changed order visible.
    // The image bytes carry an explicit size of 6 because they contain a zero byte, where a view
    // of the plain literal would end.
    const std::vector<ClipboardItem> userContent{
        {{rep("text/plain", "hello"), rep("text/html", "<b>hello</b>"),
          rep("image/png", std::string_view("\x89PNG\0\1", 6))}},
        {{rep("text/uri-list", "file:///tmp/a")}},
    };

    MemoryClipboardStore* fake = nullptr;
    std::optional<ClipboardRestorer> restorer;
};

using Kind = ClipboardRestoreOutcome::Kind;

TEST_F(ClipboardRestorerTest, PasteThenNoOtherWriteRestoresEveryItemAndFormatInOrder) {
    fake->userCopies(userContent);
    const std::int64_t generation = restorer->beginInsert("dictated");
    EXPECT_EQ(generation, 1);
    EXPECT_EQ(fake->content().at(0).representations.at(0).type, "text/plain;charset=utf-8");
    EXPECT_TRUE(restorer->hasPending());

    EXPECT_EQ(restorer->restoreIfCurrent(generation).kind, Kind::restored);
    EXPECT_EQ(fake->content(), userContent);
    EXPECT_FALSE(restorer->hasPending());
}

TEST_F(ClipboardRestorerTest, AForeignCopyBeforeTheRestoreBlocksIt) {
    fake->userCopies(userContent);
    const std::int64_t generation = restorer->beginInsert("dictated");
    fake->userCopies({textItem("copied meanwhile")});

    EXPECT_EQ(restorer->restoreIfCurrent(generation).kind, Kind::changedByOthers);
    EXPECT_EQ(fake->content(), std::vector<ClipboardItem>{textItem("copied meanwhile")});
    EXPECT_EQ(fake->restoreCount(), 0);
    // A blocked restore is also finished: the saved content is dropped, not kept for another try.
    EXPECT_FALSE(restorer->hasPending());
}

TEST_F(ClipboardRestorerTest, TwoQuickPastesKeepTheUsersContentAndOnlyTheLatestRestoreRuns) {
    fake->userCopies(userContent);
    const std::int64_t first = restorer->beginInsert("one");
    const std::int64_t second = restorer->beginInsert("two");
    EXPECT_EQ(second, first + 1);
    EXPECT_EQ(fake->snapshotCount(), 1) << "the second paste must not save our own transient text";

    // The second paste took over the pending restore, so the first generation no longer matches.
    // This call must leave that restore in place for the next one.
    EXPECT_EQ(restorer->restoreIfCurrent(first).kind, Kind::notPending);
    EXPECT_EQ(fake->restoreCount(), 0);
    EXPECT_EQ(restorer->restoreIfCurrent(second).kind, Kind::restored);
    EXPECT_EQ(fake->content(), userContent);
}

TEST_F(ClipboardRestorerTest, ACopyBetweenTwoPastesIsWhatGetsRestored) {
    fake->userCopies(userContent);
    (void)restorer->beginInsert("one");
    fake->userCopies({textItem("newer")});
    const std::int64_t second = restorer->beginInsert("two");
    // The user's copy changed the clipboard after the first paste, so the second paste saves again
    // instead of reusing the older snapshot.
    EXPECT_EQ(fake->snapshotCount(), 2);
    EXPECT_EQ(restorer->restoreIfCurrent(second).kind, Kind::restored);
    EXPECT_EQ(fake->content(), std::vector<ClipboardItem>{textItem("newer")});
}

TEST_F(ClipboardRestorerTest, AnEmptyClipboardIsRestoredEmpty) {
    const std::int64_t generation = restorer->beginInsert("dictated");
    EXPECT_EQ(restorer->restoreIfCurrent(generation).kind, Kind::restored);
    // Empty content is still written back, since skipping the restore would leave the dictated
    // text on the clipboard.
    EXPECT_EQ(fake->restoreCount(), 1);
    EXPECT_TRUE(fake->content().empty());
}

TEST_F(ClipboardRestorerTest, RestoresThatFindNothingPendingDoNothing) {
    EXPECT_EQ(restorer->restorePendingNow().kind, Kind::notPending);
    // Generations start at 1, so 0 matches nothing before the first insert.
    EXPECT_EQ(restorer->restoreIfCurrent(0).kind, Kind::notPending);

    fake->userCopies(userContent);
    const std::int64_t generation = restorer->beginInsert("dictated");
    // A generation that does not match leaves the pending restore untouched, so the right one
    // still succeeds afterwards. Repeating that one finds nothing, and the store is written once
    // in all.
    EXPECT_EQ(restorer->restoreIfCurrent(generation + 1).kind, Kind::notPending);
    EXPECT_TRUE(restorer->hasPending());
    EXPECT_EQ(restorer->restoreIfCurrent(generation).kind, Kind::restored);
    EXPECT_EQ(restorer->restoreIfCurrent(generation).kind, Kind::notPending);
    EXPECT_EQ(fake->restoreCount(), 1);
}

TEST_F(ClipboardRestorerTest, RestorePendingNowRestoresWhateverIsPending) {
    fake->userCopies(userContent);
    (void)restorer->beginInsert("one");
    (void)restorer->beginInsert("two");
    EXPECT_EQ(restorer->restorePendingNow().kind, Kind::restored);
    EXPECT_EQ(fake->content(), userContent);
    EXPECT_FALSE(restorer->hasPending());
    // Restoring does not reset the counter: it still stands at 2 after two inserts.
    EXPECT_EQ(restorer->generation(), 2);
}

TEST_F(ClipboardRestorerTest, FormatsThatCouldNotBeReadAreReportedWithTheRestore) {
    fake->userCopies(userContent, 2);
    (void)restorer->beginInsert("one");
    // The second paste reuses the first snapshot, and with it the count of what it could not read.
    const std::int64_t second = restorer->beginInsert("two");
    const ClipboardRestoreOutcome outcome = restorer->restoreIfCurrent(second);
    EXPECT_EQ(outcome.kind, Kind::restored);
    EXPECT_EQ(outcome.formatsNotRestored, 2u);

    fake->userCopies(userContent, 1);
    const std::int64_t third = restorer->beginInsert("three");
    fake->userCopies({textItem("x")});
    // One format was unreadable here, but the count is 0 because nothing was restored; it
    // accompanies a completed restore, as with the 2 above.
    EXPECT_EQ(restorer->restoreIfCurrent(third), (ClipboardRestoreOutcome{Kind::changedByOthers, 0}));
}

}  // namespace
}  // namespace veska
