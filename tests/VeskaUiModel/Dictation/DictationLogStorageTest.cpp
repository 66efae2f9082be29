/*
 * Checks how a dictation log is loaded from and saved to a key-value store, above all that bytes
 * which no longer decode are not lost. Load turns such bytes into an empty log and moves them to a
 * key carrying the time; if that move fails, the next save performs it. The tests use the
 * in-memory store, whose write counter and switchable failure show when writes happen, and collect
 * log lines to see what is reported.
 */
#include "VeskaUiModel/Dictation/DictationLogStorage.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "VeskaCore/Support/Iso8601Date.h"
#include "VeskaCore/Support/ReferenceDate.h"
#include "VeskaUiModel/Defaults/InMemoryKeyValueStore.h"

namespace veska {
namespace {

using std::chrono::system_clock;

// A fixed time makes the name of the kept copy predictable, so the key below can be written out in
// full.
const system_clock::time_point kNow = *Iso8601Date::parse("2026-12-16T09:30:00Z");
const std::string kUnreadableKey = "veska.dictations.v1.unreadable.2026-12-16T09:30:00Z";

// Ids and finish times count up from 1, so {"first", "second"} gives ids ending in 01 and 02,
// finished at seconds 1 and 2. Entries are distinct and repeated calls give equal logs.
DictationLog logOf(const std::vector<std::string>& texts) {
    DictationLog log;
    std::uint8_t n = 0;
    for (const std::string& text : texts) {
        Uuid::Bytes bytes{};
        bytes[15] = ++n;
        log.add(DictationEntry(Uuid(bytes), text, *ReferenceDate::fromSecondsSinceReference(n)),
                StorageOption::keepTextOnly);
    }
    return log;
}

// Two good entries and one without finishedAt: the whole log is unreadable.
const std::string kBrokenLog =
    R"({"entries":[{"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","text":"one","finishedAt":1},)"
    R"({"id":"1F8FAD5B-D9CB-469F-A165-70867728950E","text":"two"}]})";

TEST(DictationLogStorageTest, LoadsWhatWasSaved) {
    InMemoryKeyValueStore store;
    std::vector<std::string> lines;
    const auto log = [&](std::string_view line) { lines.emplace_back(line); };
    // An absent key is an ordinary empty log, not an unreadable one; the check on lines below
    // confirms that nothing is reported.
    EXPECT_EQ(DictationLogStorage::load(store, kNow, log), DictationLog());
    const DictationLog saved = logOf({"first", "second"});
    ASSERT_TRUE(DictationLogStorage::save(store, saved, kNow, log).ok());
    EXPECT_EQ(store.data(DictationLog::defaultsKey), *saved.encode());
    EXPECT_EQ(DictationLogStorage::load(store, kNow, log), saved);
    EXPECT_TRUE(lines.empty());
    EXPECT_EQ(store.keys(), std::vector<std::string>{"veska.dictations.v1"});
}

TEST(DictationLogStorageTest, AnUnreadableLogIsDroppedWholeButItsBytesAreKeptAsideAndReported) {
    InMemoryKeyValueStore store;
    ASSERT_TRUE(store.setData(DictationLog::defaultsKey, kBrokenLog).ok());
    std::vector<std::string> lines;
    const auto log = [&](std::string_view line) { lines.emplace_back(line); };

    EXPECT_EQ(DictationLogStorage::load(store, kNow, log), DictationLog());
    EXPECT_EQ(store.data(kUnreadableKey), kBrokenLog);
    // The bytes are moved, not copied. Left under the original key, they would be set aside and
    // reported again at each load.
    EXPECT_EQ(store.value(DictationLog::defaultsKey), std::nullopt);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(kUnreadableKey), std::string::npos) << lines[0];

    // The next save writes the new log and leaves the kept bytes alone.
    const DictationLog fresh = logOf({"after"});
    ASSERT_TRUE(DictationLogStorage::save(store, fresh, kNow, log).ok());
    EXPECT_EQ(DictationLogStorage::load(store, kNow, log), fresh);
    EXPECT_EQ(store.data(kUnreadableKey), kBrokenLog);
    EXPECT_EQ(lines.size(), 1u);
}

TEST(DictationLogStorageTest, KeptCopiesNeverOverwriteEachOther) {
    InMemoryKeyValueStore store;
    // All three rounds use the same time and so want the same key. The second and third must
    // notice the collision and add -2 and -3.
    for (const char* bytes : {"first broken", "second broken", "third broken"}) {
        ASSERT_TRUE(store.setData(DictationLog::defaultsKey, bytes).ok());
        (void)DictationLogStorage::load(store, kNow, {});
    }
    EXPECT_EQ(store.data(kUnreadableKey), "first broken");
    EXPECT_EQ(store.data(kUnreadableKey + "-2"), "second broken");
    EXPECT_EQ(store.data(kUnreadableKey + "-3"), "third broken");
}

TEST(DictationLogStorageTest, WhenTheMoveFailsAtLoadTheSaveMovesTheBytesFirst) {
    InMemoryKeyValueStore store;
    ASSERT_TRUE(store.setData(DictationLog::defaultsKey, kBrokenLog).ok());
    std::vector<std::string> lines;
    const auto log = [&](std::string_view line) { lines.emplace_back(line); };

    store.failWrites = FileError{EIO, "read-only"};
    // The caller still gets a usable empty log although nothing could be written; the broken bytes
    // stay under their original key.
    EXPECT_EQ(DictationLogStorage::load(store, kNow, log), DictationLog());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("could not be kept aside: read-only"), std::string::npos) << lines[0];
    EXPECT_EQ(store.data(DictationLog::defaultsKey), kBrokenLog);

    // A save that fails changes nothing either.
    EXPECT_FALSE(DictationLogStorage::save(store, logOf({"lost?"}), kNow, log).ok());
    EXPECT_EQ(store.data(DictationLog::defaultsKey), kBrokenLog);

    store.failWrites.reset();
    const int writesBefore = store.writeCount;
    const DictationLog fresh = logOf({"new"});
    ASSERT_TRUE(DictationLogStorage::save(store, fresh, kNow, log).ok());
    // With two separate writes, a failure between them could leave the old bytes moved and the new
    // log unsaved.
    EXPECT_EQ(store.writeCount, writesBefore + 1) << "the move and the save are one write";
    EXPECT_EQ(store.data(kUnreadableKey), kBrokenLog);
    EXPECT_EQ(DictationLogStorage::load(store, kNow, log), fresh);
    // The first line reported the failed move at load, the second the successful one during the
    // save. The load in between adds none.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[1].find(kUnreadableKey), std::string::npos) << lines[1];
}

}  // namespace
}  // namespace veska
