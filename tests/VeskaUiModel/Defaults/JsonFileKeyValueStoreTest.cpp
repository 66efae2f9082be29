/*
 * Runs a key-value store that keeps one JSON file per domain against a real folder, and checks
 * both what its calls return and the bytes, modes and names they leave on disk. The fixture gives
 * each test a temporary root and a folder path below it that does not exist yet, so opening the
 * store has to create it. Where a test needs a second party, it opens another instance on the same
 * folder or forks a child, and these can agree only through the files there. A forked child
 * reports by its wait status, since a gtest failure recorded in its memory would not reach the
 * parent.
 */
#include "VeskaUiModel/Defaults/JsonFileKeyValueStore.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "VeskaUiModel/Defaults/InMemoryKeyValueStore.h"

namespace veska {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string, the same as an empty file, so a caller that
// must tell the two apart has to check for existence itself.
std::string fileContents(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream out;
    out << file.rdbuf();
    return out.str();
}

// Writes in place, without the store's lock or rename, to plant contents the store did not
// produce. The temporary stream closes at the end of the statement, so the bytes are in the file
// on return. The folder must exist already; a failed write is not reported.
void writeRaw(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The mask keeps the setuid, setgid and sticky bits along with the permissions and drops the file
// type, so a result equal to 0600 also shows that no special bit is set. After a failed stat the
// zeroed struct makes the result 0.
mode_t modeOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

// The order of a directory listing is unspecified, so callers only count the result or search it.
// A folder that does not exist makes the iterator throw.
std::vector<fs::path> filesStartingWith(const fs::path& folder, const std::string& prefix) {
    std::vector<fs::path> out;
    for (const auto& entry : fs::directory_iterator(folder)) {
        // rfind with start position 0 can match only at the very beginning, which makes this a
        // starts-with test.
        if (entry.path().filename().string().rfind(prefix, 0) == 0) {
            out.push_back(entry.path());
        }
    }
    return out;
}

class JsonFileKeyValueStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Memory-backed when the system has it: the store syncs every write to disk, and thousands of syncs
        // on a shared disk would make the concurrency test take half a minute without testing anything more.
        std::error_code error;
        // The error_code overload makes a system without /dev/shm answer false instead of
        // throwing. The access check then skips a mount this user cannot write to.
        const fs::path base = fs::is_directory("/dev/shm", error) && ::access("/dev/shm", W_OK) == 0
                                  ? fs::path("/dev/shm")
                                  : fs::temp_directory_path();
        std::string pattern = (base / "veska-defaults-XXXXXX").string();
        // mkdtemp replaces the X characters inside the buffer, so pattern holds the real path only
        // after this call.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        // Two levels are left uncreated on purpose: the store must make both "config" and "Veska",
        // and the mode test looks at each.
        folder_ = root_ / "config" / "Veska";
    }
    void TearDown() override { fs::remove_all(root_); }

    // With the default empty writer the store uses its own way of writing the file; a test passes
    // one to make just that step fail. A failed open is recorded and gives null, because
    // EXPECT_TRUE does not leave the function.
    std::unique_ptr<JsonFileKeyValueStore> openStore(JsonFileKeyValueStore::LogLine log = {},
                                                     JsonFileKeyValueStore::FileWriter writer = {}) {
        auto store = JsonFileKeyValueStore::open(folder_, JsonFileKeyValueStore::standardDomain, std::move(log),
                                                 std::move(writer));
        EXPECT_TRUE(store.ok()) << (store.ok() ? "" : store.error().message);
        return store.ok() ? std::move(store).value() : nullptr;
    }
    // The name is spelled out rather than built from standardDomain, so a change of the on-disk
    // name, which would orphan existing files, makes these tests fail.
    fs::path domainFile() const { return folder_ / "defaults.json"; }

    fs::path root_;
    fs::path folder_;
};

TEST_F(JsonFileKeyValueStoreTest, StoresEachKindAndReadsItBackInAFreshInstance) {
    // The explicit length is needed because the first byte is NUL: built from the bare literal,
    // the string would be empty.
    const std::string binary("\x00\xff\x01 \x80\xfe", 6);
    {
        // This instance is gone at the end of the block, so the one opened after it can know the
        // values only from the file.
        auto store = openStore();
        ASSERT_TRUE(store->setData("veska.settings.v1", R"({"languages":["de"]})").ok());
        ASSERT_TRUE(store->setData("binary", binary).ok());
        ASSERT_TRUE(store->setData("empty", "").ok());
        ASSERT_TRUE(store->setBoolean("askedInputMonitoring", true).ok());
        // 0.1 has no exact binary form. The exact comparison below holds only if enough digits are
        // written to read back the very same double.
        ASSERT_TRUE(store->setNumber("tenth", 0.1).ok());
        ASSERT_TRUE(store->setNumber("huge", -1.5e300).ok());
        ASSERT_TRUE(store->setBoolean("gone", false).ok());
        ASSERT_TRUE(store->remove("gone").ok());
        // Removing a key that was never set is a success, so callers need not look first.
        ASSERT_TRUE(store->remove("never-there").ok());
    }
    auto store = openStore();
    EXPECT_EQ(store->data("veska.settings.v1"), R"({"languages":["de"]})");
    EXPECT_EQ(store->data("binary"), binary);
    // Empty data is a stored value and differs from an absent key, which would compare equal to
    // nullopt.
    EXPECT_EQ(store->data("empty"), "");
    EXPECT_EQ(store->boolean("askedInputMonitoring"), true);
    EXPECT_EQ(store->number("tenth"), 0.1);
    EXPECT_EQ(store->number("huge"), -1.5e300);
    EXPECT_EQ(store->value("gone"), std::nullopt);
    // Reads of another kind are absent rather than converted.
    EXPECT_EQ(store->boolean("tenth"), std::nullopt);
    EXPECT_EQ(store->data("askedInputMonitoring"), std::nullopt);
    auto keys = store->keys();
    // Sorted first because the test relies on no particular order from keys().
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, (std::vector<std::string>{"askedInputMonitoring", "binary", "empty", "huge", "tenth",
                                              "veska.settings.v1"}));
    // Text data stays readable in the file; other bytes go as base64.
    const std::string file = fileContents(domainFile());
    // The value's own JSON is stored as an escaped string inside a "text" member, not as nested
    // JSON, so it comes back byte for byte.
    EXPECT_NE(file.find(R"("veska.settings.v1":{"text":"{\"languages\":[\"de\"]}"})"), std::string::npos) << file;
    // The six bytes 00 FF 01 20 80 FE are two groups of three: the first encodes to AP8B and the
    // second to IID+, with no padding.
    EXPECT_NE(file.find(R"("binary":{"base64":"AP8BIID+"})"), std::string::npos) << file;
}

TEST_F(JsonFileKeyValueStoreTest, BatchesApplyInOrderAndRefuseNonFiniteNumbersWhole) {
    auto store = openStore();
    // Key "a" is set and then removed within one batch. Only applying the changes in order leaves
    // it absent; in any order that put the removal first it would end up true.
    const std::vector<KeyValueChange> batch{{"a", KeyValue(true)}, {"b", KeyValue(2.0)}, {"a", std::nullopt}};
    ASSERT_TRUE(store->apply(batch).ok());
    EXPECT_EQ(store->value("a"), std::nullopt);
    EXPECT_EQ(store->number("b"), 2.0);

    // "c" is valid and comes before the infinite number, so a store that wrote changes one at a
    // time would already have saved it when "d" is refused. JSON has no form for infinity or NaN.
    const std::vector<KeyValueChange> refused{{"c", KeyValue(true)},
                                              {"d", KeyValue(std::numeric_limits<double>::infinity())}};
    const auto result = store->apply(refused);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().errorNumber, EINVAL);
    EXPECT_EQ(store->value("c"), std::nullopt);
    EXPECT_FALSE(store->setNumber("nan", std::numeric_limits<double>::quiet_NaN()).ok());
}

TEST_F(JsonFileKeyValueStoreTest, FolderIsPrivateAndFilesAreOwnerOnlyWhateverTheUmask) {
    // With a umask of 0 nothing is filtered out, so the modes checked below are exactly those the
    // store asked for. The umask belongs to the whole process and is put back before the checks.
    const mode_t oldMask = ::umask(0);
    auto store = openStore();
    ASSERT_TRUE(store->setBoolean("x", true).ok());
    ::umask(oldMask);
    EXPECT_EQ(modeOf(root_ / "config"), 0700u);
    EXPECT_EQ(modeOf(folder_), 0700u);
    EXPECT_EQ(modeOf(domainFile()), 0600u);
    // The lock is a separate file beside the domain file and is still there after the write. Since
    // a write replaces the domain file by rename, a lock held on that file itself would stay with
    // the old one.
    EXPECT_EQ(modeOf(folder_ / ".defaults.lock"), 0600u);

    // An existing folder keeps the mode its owner gave it.
    const fs::path own = root_ / "own";
    ASSERT_EQ(::mkdir(own.c_str(), 0755), 0);
    // mkdir's mode is cut down by the umask, for example to 0700 under 077, so chmod sets the
    // exact value the later check expects.
    ASSERT_EQ(::chmod(own.c_str(), 0755), 0);
    ASSERT_TRUE(JsonFileKeyValueStore::open(own, "defaults").ok());
    EXPECT_EQ(modeOf(own), 0755u);
}

TEST_F(JsonFileKeyValueStoreTest, NumbersIgnoreTheProcessLocale) {
    // German uses a decimal comma, so number formatting that follows the locale would write 0,5,
    // which is not a JSON number.
    const char* german = std::setlocale(LC_ALL, "de_DE.UTF-8");
    if (german == nullptr) {
        FAIL() << "the de_DE.UTF-8 locale is missing: scripts/setup-debian.sh generates it";
    }
    // Everything is done and captured while the German locale is set, and asserted only after the
    // reset: a failing ASSERT returns at once and would leave the locale changed for later tests.
    auto store = openStore();
    const bool written = store->setNumber("half", 0.5).ok() && store->setNumber("big", 12345.75).ok();
    const std::optional<double> half = store->number("half");
    const std::string file = fileContents(domainFile());
    std::setlocale(LC_ALL, "C");
    ASSERT_TRUE(written);
    EXPECT_EQ(half, 0.5);
    EXPECT_NE(file.find(R"("half":0.5)"), std::string::npos) << file;
    EXPECT_NE(file.find(R"("big":12345.75)"), std::string::npos) << file;
}

TEST_F(JsonFileKeyValueStoreTest, AnUnreadableFileIsMovedAsideWholeBeforeTheNextWrite) {
    std::vector<std::string> logged;
    auto store = openStore([&](std::string_view line) { logged.emplace_back(line); });
    // Three ways to be unreadable: JSON cut off in the middle, valid JSON whose top level is not
    // an object, and bytes that are not UTF-8.
    for (const std::string& garbage : {std::string("{\"half\":"), std::string("[1,2]"), std::string("\xff\xfe")}) {
        SCOPED_TRACE(garbage);
        writeRaw(domainFile(), garbage);
        // Reading does not fail on such a file; it finds no values. The write that follows is what
        // has to keep the old bytes.
        EXPECT_EQ(store->value("half"), std::nullopt);
        EXPECT_TRUE(store->keys().empty());
        ASSERT_TRUE(store->setBoolean("fresh", true).ok());
        EXPECT_EQ(store->boolean("fresh"), true);
        ASSERT_FALSE(logged.empty());
        EXPECT_NE(logged.back().find("defaults.json.unreadable-"), std::string::npos) << logged.back();
        const auto aside = filesStartingWith(folder_, "defaults.json.unreadable-");
        bool kept = false;
        // Files from earlier rounds are still in the folder, one in the first round and three in
        // the last, so the loop looks for the one holding this round's bytes in full.
        for (const fs::path& path : aside) {
            kept = kept || fileContents(path) == garbage;
        }
        EXPECT_TRUE(kept);
    }
    // Rounds follow each other at once, so a later move must pick a name that does not replace an
    // earlier kept file.
    EXPECT_EQ(filesStartingWith(folder_, "defaults.json.unreadable-").size(), 3u);
}

TEST_F(JsonFileKeyValueStoreTest, MembersOfUnknownShapeAreKeptButReadAsAbsent) {
    auto store = openStore();
    // Only "n" has a shape the store knows. "future" is an object with unfamiliar members and
    // "old" is a bare string instead of a wrapped one.
    writeRaw(domainFile(), R"({"future":{"kind":"date","value":3},"old":"plain string","n":1})");
    EXPECT_EQ(store->value("future"), std::nullopt);
    EXPECT_EQ(store->value("old"), std::nullopt);
    EXPECT_EQ(store->keys(), std::vector<std::string>{"n"});
    // A write replaces the whole file, so setting "b" must carry over members the store could not
    // interpret. Building the file from known values alone would lose data written by a newer
    // program.
    ASSERT_TRUE(store->setBoolean("b", true).ok());
    const std::string file = fileContents(domainFile());
    EXPECT_NE(file.find(R"("future":{"kind":"date","value":3})"), std::string::npos) << file;
    EXPECT_NE(file.find(R"("old":"plain string")"), std::string::npos) << file;
}

TEST_F(JsonFileKeyValueStoreTest, AFileThatCannotBeReadIsNeverWrittenOver) {
    auto store = openStore();
    // A folder in the file's place cannot be read as a file, even by root.
    ASSERT_TRUE(fs::create_directory(domainFile()));
    // A write has to read the current contents first to keep the other keys. That read fails here
    // with EISDIR, and the write stops with the same error instead of treating the domain as
    // empty.
    const auto result = store->setBoolean("x", true);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().errorNumber, EISDIR);
    EXPECT_TRUE(fs::is_directory(domainFile()));
}

TEST_F(JsonFileKeyValueStoreTest, AFailedWriteLeavesThePreviousFile) {
    auto store = openStore();
    ASSERT_TRUE(store->setNumber("kept", 1).ok());
    const std::string before = fileContents(domainFile());
    // This writer reports a full disk without touching anything, so what is tested is how the
    // store handles the failure.
    auto failing = openStore({}, [](const fs::path&, std::string_view, mode_t) -> Result<Ok, FileError> {
        return fail(FileError{ENOSPC, "disk full"});
    });
    const auto result = failing->setNumber("kept", 2);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().errorNumber, ENOSPC);
    EXPECT_EQ(fileContents(domainFile()), before);
    // The other instance still reads 1, so the failed value 2 did not reach the shared file.
    EXPECT_EQ(store->number("kept"), 1.0);
}

TEST_F(JsonFileKeyValueStoreTest, ACrashBetweenWriteAndRenameLeavesThePreviousFileIntact) {
    {
        auto store = openStore();
        ASSERT_TRUE(store->setData("veska.dictations.v1", R"({"entries":[]})").ok());
        ASSERT_TRUE(store->setNumber("n", 1).ok());
    }
    const std::string before = fileContents(domainFile());
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child must leave through a signal or _exit. Returning would run the rest of the test and
    // then TearDown, which deletes the folder the parent is about to inspect.
    if (child == 0) {
        // The child's writer fills and syncs its temporary file as the real one does, then the process dies
        // before the rename.
        auto crashing = JsonFileKeyValueStore::open(
            folder_, JsonFileKeyValueStore::standardDomain, {},
            [](const fs::path& path, std::string_view contents, mode_t mode) -> Result<Ok, FileError> {
                // Matches the store's own naming: for defaults.json the pattern is
                // ".defaults.json.tmp-XXXXXX" in the same folder, and mkstemp fills in the last
                // six characters.
                std::string name = (path.parent_path() / ("." + path.filename().string() + ".tmp-XXXXXX")).string();
                const int fd = ::mkstemp(name.data());
                if (fd >= 0 && ::write(fd, contents.data(), contents.size()) >= 0) {
                    ::fchmod(fd, mode);
                    ::fsync(fd);
                    ::kill(::getpid(), SIGKILL);
                }
                ::_exit(3);
            });
        // Exit code 3 means the temporary file could not be made or written; 2 means the store did
        // not open or the write returned without the kill.
        if (crashing.ok()) {
            (void)crashing.value()->setData("veska.dictations.v1", std::string(100000, 'x'));
        }
        ::_exit(2);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Demanding SIGKILL shows that the child really died inside its writer. SIGKILL cannot be
    // caught, so no destructor or handler tidied up after it.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "child status " << status;

    EXPECT_EQ(fileContents(domainFile()), before);
    // The abandoned temporary proves that the new contents had been written out, yet the domain
    // file above is unchanged.
    EXPECT_EQ(filesStartingWith(folder_, ".defaults.json.tmp-").size(), 1u);
    // The dead writer's lock went with it: the next write goes through.
    auto store = openStore();
    EXPECT_EQ(store->data("veska.dictations.v1"), R"({"entries":[]})");
    ASSERT_TRUE(store->setNumber("n", 2).ok());
    EXPECT_EQ(store->number("n"), 2.0);
}

TEST_F(JsonFileKeyValueStoreTest, TwoProcessesWritingAThousandTimesLeaveADecodableFileWithBothKeys) {
    constexpr int kWrites = 1000;
    {
        auto store = openStore();
        // Seeds the key so that the reader's first look, perhaps before either child has written,
        // already finds a value.
        ASSERT_TRUE(store->setNumber("shared", -1).ok());
    }
    std::vector<pid_t> children;
    for (int writer = 0; writer < 2; ++writer) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Opened after the fork, so each writer has its own instance and shares no descriptor
            // or state with the other.
            auto opened = JsonFileKeyValueStore::open(folder_, JsonFileKeyValueStore::standardDomain);
            if (!opened.ok()) {
                ::_exit(10);
            }
            KeyValueStore& store = *opened.value();
            const std::string own = "writer" + std::to_string(writer);
            // Data large enough that a torn file could not be mistaken for a whole one.
            const std::string payload(4096, static_cast<char>('a' + writer));
            for (int i = 0; i < kWrites; ++i) {
                // Each writer changes two keys of its own and one that both overwrite, in a single
                // batch. Keeping the other's keys requires re-reading the file under the lock
                // before each write.
                const std::vector<KeyValueChange> changes{{own, KeyValue(static_cast<double>(i))},
                                                          {"shared", KeyValue(static_cast<double>(i))},
                                                          {own + ".data", KeyValue(StoredData{payload})}};
                if (!store.apply(changes).ok()) {
                    ::_exit(11);
                }
            }
            ::_exit(0);
        }
        children.push_back(child);
    }
    // Meanwhile every read sees a whole file.
    auto reader = openStore();
    int torn = 0;
    for (int i = 0; i < 300; ++i) {
        // "shared" exists from the seed onwards, and a half-written file would not decode and
        // would read as having no values, so an absent number means a torn read.
        if (!reader->number("shared").has_value()) {
            ++torn;
        }
    }
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
    }
    EXPECT_EQ(torn, 0);
    // The last value of i is 999. Had one process written back a stale copy of the file, the
    // other's counter could have fallen behind that.
    EXPECT_EQ(reader->number("writer0"), kWrites - 1.0);
    EXPECT_EQ(reader->number("writer1"), kWrites - 1.0);
    // This holds whichever writer finishes last: the final write overall is the last write of one
    // of the two, and both end with 999.
    EXPECT_EQ(reader->number("shared"), kWrites - 1.0);
    EXPECT_EQ(reader->data("writer0.data"), std::string(4096, 'a'));
    EXPECT_EQ(reader->data("writer1.data"), std::string(4096, 'b'));
    EXPECT_TRUE(filesStartingWith(folder_, ".defaults.json.tmp-").empty());
}

// A merged write reads and writes under one lock: two processes each adding their own items to one shared value
// (as two programs add entries to one dictation log) lose none of them.
TEST_F(JsonFileKeyValueStoreTest, MergedWritesOfTwoProcessesLoseNoItemOfOneSharedValue) {
    constexpr int kItems = 100;
    std::vector<pid_t> children;
    for (int writer = 0; writer < 2; ++writer) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            auto opened = JsonFileKeyValueStore::open(folder_, JsonFileKeyValueStore::standardDomain);
            if (!opened.ok()) {
                ::_exit(10);
            }
            for (int i = 0; i < kItems; ++i) {
                // The semicolon ends each item, so the later search for "w0-1;" cannot be
                // satisfied by "w0-17;".
                const std::string item = "w" + std::to_string(writer) + "-" + std::to_string(i) + ";";
                // Works out the new value from what the lookup finds at that moment. On the first
                // call there is nothing under "items", so the list starts empty.
                const auto appendItem = [&item](const KeyValueStore::StoredLookup& stored) {
                    std::string items;
                    if (std::optional<KeyValue> value = stored("items");
                        value && std::holds_alternative<StoredData>(*value)) {
                        items = std::get<StoredData>(*value).bytes;
                    }
                    return std::vector<KeyValueChange>{{"items", KeyValue(StoredData{items + item})}};
                };
                // Reading with data() and then calling setData() would leave a gap in which the
                // other process's item could be overwritten.
                if (!opened.value()->applyMerged(appendItem).ok()) {
                    ::_exit(11);
                }
            }
            ::_exit(0);
        }
        children.push_back(child);
    }
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
    }
    const std::optional<std::string> items = openStore()->data("items");
    ASSERT_TRUE(items.has_value());
    for (int writer = 0; writer < 2; ++writer) {
        // All 200 items must be present. Their order is left unchecked, as it depends on how the
        // two processes interleave.
        for (int i = 0; i < kItems; ++i) {
            const std::string item = "w" + std::to_string(writer) + "-" + std::to_string(i) + ";";
            EXPECT_NE(items->find(item), std::string::npos) << item;
        }
    }
}

TEST_F(JsonFileKeyValueStoreTest, DomainNamesCannotLeaveTheFolder) {
    // The refused names are empty, begin with a dot, or contain a slash, a space, a newline or a
    // byte outside ASCII. Dots, hyphens, underscores and digits inside a name are accepted, as the
    // last check shows.
    for (std::string_view bad : {"", ".hidden", "../defaults", "a/b", "sp ace", "x\n", "..", "d\xC3\xA9"}) {
        const auto opened = JsonFileKeyValueStore::open(folder_, bad);
        ASSERT_FALSE(opened.ok()) << bad;
        EXPECT_EQ(opened.error().errorNumber, EINVAL);
    }
    EXPECT_TRUE(JsonFileKeyValueStore::open(folder_, "ad.korvel-veska_test.2").ok());
}

TEST_F(JsonFileKeyValueStoreTest, OnlyTheTestDomainCanBeRemoved) {
    auto standard = openStore();
    ASSERT_TRUE(standard->setBoolean("mine", true).ok());
    auto test = JsonFileKeyValueStore::open(folder_, JsonFileKeyValueStore::testDomain);
    ASSERT_TRUE(test.ok());
    ASSERT_TRUE(test.value()->setBoolean("test", true).ok());
    // A copy kept aside holds bytes the store could not read, so removing the test domain must
    // leave it.
    writeRaw(folder_ / "defaults-test.json.unreadable-20260101T000000Z", "{");

    // The call takes a folder but no domain name, so a caller cannot point it at the standard
    // domain.
    ASSERT_TRUE(JsonFileKeyValueStore::removeTestDomain(folder_).ok());
    EXPECT_FALSE(fs::exists(folder_ / "defaults-test.json"));
    EXPECT_FALSE(fs::exists(folder_ / ".defaults-test.lock"));
    // The instance opened earlier sees the removal at once, which shows that reads go to the file
    // and not to values kept in memory.
    EXPECT_EQ(test.value()->value("test"), std::nullopt);
    EXPECT_EQ(standard->boolean("mine"), true);
    EXPECT_TRUE(fs::exists(folder_ / "defaults-test.json.unreadable-20260101T000000Z"));
    // Nothing left to remove is success too.
    EXPECT_TRUE(JsonFileKeyValueStore::removeTestDomain(folder_).ok());
    EXPECT_TRUE(JsonFileKeyValueStore::removeTestDomain(root_ / "missing").ok());
}

TEST_F(JsonFileKeyValueStoreTest, TheFolderComesBackWhenRemovedWhileRunning) {
    auto store = openStore();
    // The store must not depend on the folder it made at open: the next write has to create it
    // again, with the same private mode.
    fs::remove_all(folder_);
    ASSERT_TRUE(store->setBoolean("x", true).ok());
    EXPECT_EQ(modeOf(folder_), 0700u);
}

TEST(InMemoryKeyValueStoreTest, FollowsTheSameContractAndCanFailOnRequest) {
    InMemoryKeyValueStore store;
    ASSERT_TRUE(store.setData("d", "bytes").ok());
    ASSERT_TRUE(store.setBoolean("b", false).ok());
    EXPECT_EQ(store.data("d"), "bytes");
    EXPECT_EQ(store.boolean("b"), false);
    EXPECT_EQ(store.number("b"), std::nullopt);
    EXPECT_FALSE(store.setNumber("n", std::numeric_limits<double>::infinity()).ok());
    // Only the two successful writes are counted; the refused infinity is not.
    EXPECT_EQ(store.writeCount, 2);
    // While this holds an error, writes fail and change nothing; reset() makes them work again.
    // Tests of other code use it to simulate a broken disk.
    store.failWrites = FileError{EIO, "broken"};
    EXPECT_FALSE(store.remove("d").ok());
    EXPECT_EQ(store.data("d"), "bytes");
    store.failWrites.reset();
    ASSERT_TRUE(store.remove("d").ok());
    EXPECT_EQ(store.keys(), std::vector<std::string>{"b"});
}

// A FIFO in the domain file's place (or the lock's) would hold a blocking open for ever; the store refuses it
// at once: reads find nothing, writes fail naming it, and the FIFO stays as it is.
TEST_F(JsonFileKeyValueStoreTest, AFifoInPlaceOfTheFileOrTheLockIsRefusedWithoutWaiting) {
    for (const char* name : {"defaults.json", ".defaults.lock"}) {
        SCOPED_TRACE(name);
        // Clears the previous round's FIFO, so only one of the two files is replaced at a time.
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        const fs::path fifo = folder_ / name;
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        auto store = openStore();
        // Opening still succeeds; the refusal shows only in the reads and writes that follow.
        ASSERT_NE(store, nullptr);
        EXPECT_EQ(store->boolean("x"), std::nullopt);
        const auto written = store->setBoolean("x", true);
        ASSERT_FALSE(written.ok());
        EXPECT_EQ(written.error().errorNumber, EINVAL);
        EXPECT_NE(written.error().message.find("not a regular file"), std::string::npos) << written.error().message;
        struct stat info {};
        ASSERT_EQ(::lstat(fifo.c_str(), &info), 0);
        EXPECT_TRUE(S_ISFIFO(info.st_mode));
    }
}

// What writers killed before this process started left (hidden temporaries holding a whole domain) goes when
// the store opens, with one log line; a temporary of a write that began since stays, and so does the domain.
TEST_F(JsonFileKeyValueStoreTest, OpeningRemovesLeftoverTemporariesOfEarlierRuns) {
    fs::create_directories(folder_);
    writeRaw(domainFile(), R"({"kept": true})");
    // One leftover belongs to the test domain, so opening the standard domain must clean up for
    // both.
    const std::vector<std::string> leftovers = {".defaults.json.tmp-Ab12Cd", ".defaults-test.json.tmp-Zz9900"};
    const auto longAgo = std::chrono::system_clock::now() - std::chrono::hours(1);
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(longAgo.time_since_epoch()).count();
    // utimes takes the access time and then the modification time, each as seconds and
    // microseconds. Whole seconds are enough for an age of one hour.
    const struct timeval times[2] = {{micros / 1000000, 0}, {micros / 1000000, 0}};
    for (const std::string& name : leftovers) {
        writeRaw(folder_ / name, R"({"veska.dictations.v1": {"text": "dictated"}})");
        ASSERT_EQ(::utimes((folder_ / name).c_str(), times), 0);
    }
    // Made now, after this process started: another instance's write under way.
    writeRaw(folder_ / ".defaults.json.tmp-Fresh1", "{}");

    std::vector<std::string> lines;
    auto store = openStore([&](std::string_view line) { lines.emplace_back(line); });
    ASSERT_NE(store, nullptr);
    for (const std::string& name : leftovers) {
        EXPECT_FALSE(fs::exists(folder_ / name)) << name;
    }
    EXPECT_TRUE(fs::exists(folder_ / ".defaults.json.tmp-Fresh1"));
    EXPECT_EQ(store->boolean("kept"), true);
    // Two files are removed but only one line is logged, with the count in it.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("removed 2 leftover temporary files"), std::string::npos) << lines[0];
}

TEST_F(JsonFileKeyValueStoreTest, ADomainFileReadableByOthersIsClosedAtOpen) {
    fs::create_directories(folder_);
    writeRaw(domainFile(), R"({"kept": 1})");
    ASSERT_EQ(::chmod(domainFile().c_str(), 0644), 0);
    ASSERT_EQ(::chmod(folder_.c_str(), 0755), 0);
    // Opening alone must narrow 0644 to 0600; no write happens here that would replace the file
    // with a private one.
    auto store = openStore();
    EXPECT_EQ(modeOf(domainFile()), 0600u);
    EXPECT_EQ(modeOf(folder_), 0755u);  // the folder keeps its owner's choice
    EXPECT_EQ(store->number("kept"), 1.0);
}

}  // namespace
}  // namespace veska
