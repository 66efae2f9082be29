#include "VeskaCore/Retention/FileManagerRecordingStore.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include <asio/io_context.hpp>
#include <asio/thread_pool.hpp>

#include "VeskaCore/Runtime/Task.h"

namespace veska {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;
using Samples = std::vector<std::int16_t>;
using namespace std::chrono_literals;

// 2026-01-02T03:04:05Z and one minute later.
const Clock::time_point kCreated = Clock::time_point{} + 1767323045s;
const Clock::time_point kLater = kCreated + 60s;

// Settles `result` with the operation's outcome. Store operations are awaited from tasks, as the take
// controller and the shell do.
template <class T>
Awaitable<void> settle(Awaitable<T> operation, std::promise<T>* result) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(operation);
            result->set_value();
        } else {
            T value = co_await std::move(operation);
            result->set_value(std::move(value));
        }
    } catch (...) {
        result->set_exception(std::current_exception());
    }
}

// Runs one operation to its end on a single-threaded context; its failure is rethrown here.
template <class T>
T runToEnd(asio::io_context& io, Awaitable<T> operation) {
    std::promise<T> result;
    std::future<T> future = result.get_future();
    Task::spawn(io.get_executor(), settle(std::move(operation), &result));
    io.restart();
    io.run();
    return future.get();
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void writeFile(const fs::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << path;
}

mode_t modeOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

std::string metaJson(const std::string& id, const char* createdAt) {
    return R"({"id":")" + id + R"(","createdAt":")" + createdAt + R"(","isWaiting":false})";
}

std::vector<std::string> ids(const std::vector<RecordingMeta>& records) {
    std::vector<std::string> texts;
    for (const RecordingMeta& record : records) {
        texts.push_back(record.id.rawValue);
    }
    return texts;
}

class FileManagerRecordingStoreTest : public testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "veska-store-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        folder_ = root_ / "data" / "Veska" / "recordings";
        previousUmask_ = ::umask(022);
    }
    void TearDown() override {
        ::umask(previousUmask_);
        fs::remove_all(root_);
    }

    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder_)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    template <class T>
    T run(Awaitable<T> operation) {
        return runToEnd(io_, std::move(operation));
    }

    // Runs the operation and gives the error number it failed with, or 0.
    template <class T>
    int errorOf(Awaitable<T> operation) {
        try {
            run(std::move(operation));
        } catch (const std::system_error& error) {
            return error.code().value();
        }
        return 0;
    }

    asio::io_context io_;
    fs::path root_;
    fs::path folder_;
    mode_t previousUmask_ = 0;
};

TEST_F(FileManagerRecordingStoreTest, WritesByteExactFilesThatAnotherInstanceReads) {
    FileManagerRecordingStore writer(folder_, io_.get_executor());
    FileManagerRecordingStore reader(folder_, io_.get_executor());
    EXPECT_EQ(writer.directoryURL(), folder_);

    const RecordingMeta waiting{RecordingID("3F2504E0-4F89-41D3-9A0C-0305E82C3301"), kCreated + 400ms, std::nullopt,
                                true};
    run(writer.save(waiting.id, Samples{1, -2, 32767, -32768}, waiting));

    EXPECT_EQ(entries(), (std::vector<std::string>{"3F2504E0-4F89-41D3-9A0C-0305E82C3301.json",
                                                   "3F2504E0-4F89-41D3-9A0C-0305E82C3301.s16le"}));
    EXPECT_EQ(readFile(folder_ / "3F2504E0-4F89-41D3-9A0C-0305E82C3301.s16le"),
              std::string("\x01\x00\xFE\xFF\xFF\x7F\x00\x80", 8));
    EXPECT_EQ(readFile(folder_ / "3F2504E0-4F89-41D3-9A0C-0305E82C3301.json"),
              R"({"id":"3F2504E0-4F89-41D3-9A0C-0305E82C3301","createdAt":"2026-01-02T03:04:05Z","isWaiting":true})");
    for (const char* name :
         {"3F2504E0-4F89-41D3-9A0C-0305E82C3301.json", "3F2504E0-4F89-41D3-9A0C-0305E82C3301.s16le"}) {
        EXPECT_EQ(modeOf(folder_ / name), 0600u) << name;
    }

    // The reader sees whole seconds: the saved record had a fraction, the one read back has none.
    const RecordingMeta readBack{waiting.id, kCreated, std::nullopt, true};
    EXPECT_EQ(run(reader.list()), std::vector<RecordingMeta>{readBack});
    EXPECT_EQ(run(reader.loadMeta(waiting.id)), readBack);
    EXPECT_NE(run(reader.loadMeta(waiting.id)), waiting);
    EXPECT_EQ(run(reader.loadAudio(waiting.id)), (Samples{1, -2, 32767, -32768}));

    // Saving again through the other instance replaces both files; an empty take is an empty file.
    const RecordingMeta arrived{waiting.id, kCreated, kLater, false};
    run(reader.save(waiting.id, Samples{}, arrived));
    EXPECT_EQ(readFile(folder_ / "3F2504E0-4F89-41D3-9A0C-0305E82C3301.s16le"), "");
    EXPECT_EQ(readFile(folder_ / "3F2504E0-4F89-41D3-9A0C-0305E82C3301.json"),
              R"({"id":"3F2504E0-4F89-41D3-9A0C-0305E82C3301","createdAt":"2026-01-02T03:04:05Z",)"
              R"("textArrivedAt":"2026-01-02T03:05:05Z","isWaiting":false})");
    EXPECT_EQ(run(writer.loadAudio(waiting.id)), Samples{});
    EXPECT_EQ(run(writer.list()), std::vector<RecordingMeta>{arrived});
    EXPECT_EQ(entries().size(), 2u);
}

TEST_F(FileManagerRecordingStoreTest, WithoutAFolderReadsAreEmptyAndSaveCreatesItPrivate) {
    FileManagerRecordingStore store(folder_, io_.get_executor());
    EXPECT_EQ(modeOf(folder_), 0700u);
    fs::remove_all(root_ / "data");

    EXPECT_TRUE(run(store.list()).empty());
    EXPECT_EQ(run(store.deleteAll()), 0u);
    EXPECT_EQ(run(store.loadAudio(RecordingID("a"))), std::nullopt);
    EXPECT_EQ(run(store.loadMeta(RecordingID("a"))), std::nullopt);
    run(store.deleteRecording(RecordingID("a")));
    EXPECT_FALSE(fs::exists(root_ / "data"));

    const RecordingMeta meta{RecordingID("a"), kCreated, std::nullopt, true};
    run(store.save(meta.id, Samples{7}, meta));
    for (const fs::path& created : {root_ / "data", root_ / "data" / "Veska", folder_}) {
        EXPECT_EQ(modeOf(created), 0700u) << created;
    }
    EXPECT_EQ(run(store.list()), std::vector<RecordingMeta>{meta});
}

TEST_F(FileManagerRecordingStoreTest, ListsOnlyVisibleDecodableJsonFilesOldestFirst) {
    FileManagerRecordingStore store(folder_, io_.get_executor());
    writeFile(folder_ / "late.json", metaJson("late", "2026-01-02T03:04:09Z"));
    writeFile(folder_ / "early.json", metaJson("early", "2026-01-02T03:04:01Z"));
    writeFile(folder_ / "middle.json", metaJson("middle", "2026-01-02T03:04:05Z"));
    // The stored id wins over the file name.
    writeFile(folder_ / "file-name.json", metaJson("stored-id", "2026-01-02T03:04:07Z"));
    // Never listed: hidden, other capitals, other extensions, undecodable, path-like ids, not a file.
    writeFile(folder_ / ".hidden.json", metaJson("hidden", "2026-01-02T03:04:00Z"));
    writeFile(folder_ / "upper.JSON", metaJson("upper", "2026-01-02T03:04:00Z"));
    writeFile(folder_ / "temp.json.tmp", metaJson("temp", "2026-01-02T03:04:00Z"));
    writeFile(folder_ / "no-waiting.json", R"({"id":"no-waiting","createdAt":"2026-01-02T03:04:00Z"})");
    writeFile(folder_ / "garbage.json", "{not json");
    writeFile(folder_ / "escape.json", metaJson("../escape", "2026-01-02T03:04:00Z"));
    fs::create_directory(folder_ / "folder.json");
    ASSERT_EQ(::mkfifo((folder_ / "pipe.json").c_str(), 0600), 0);

    EXPECT_EQ(ids(run(store.list())), (std::vector<std::string>{"early", "middle", "stored-id", "late"}));
    EXPECT_EQ(run(store.loadMeta(RecordingID("stored-id"))), std::nullopt);
    EXPECT_EQ(run(store.loadMeta(RecordingID("file-name")))->id, RecordingID("stored-id"));
    EXPECT_EQ(errorOf(store.loadMeta(RecordingID("no-waiting"))), EBADMSG);
    EXPECT_EQ(errorOf(store.loadMeta(RecordingID("escape"))), EBADMSG);
    EXPECT_EQ(errorOf(store.loadMeta(RecordingID("folder"))), EISDIR);
    EXPECT_NE(errorOf(store.loadMeta(RecordingID("pipe"))), 0);
}

// Takes started within one second share a createdAt; they keep the order in which the folder lists them.
TEST_F(FileManagerRecordingStoreTest, EqualTimesKeepListingOrder) {
    FileManagerRecordingStore store(folder_, io_.get_executor());
    for (const char* id : {"q", "w", "e", "r", "t", "y", "u", "i"}) {
        writeFile(folder_ / (std::string(id) + ".json"), metaJson(id, "2026-01-02T03:04:05Z"));
    }
    writeFile(folder_ / "first.json", metaJson("first", "2026-01-02T03:04:04Z"));
    std::vector<std::string> listingOrder{"first"};
    for (const auto& entry : fs::directory_iterator(folder_)) {
        if (entry.path().stem() != "first") {
            listingOrder.push_back(entry.path().stem().string());
        }
    }
    EXPECT_EQ(ids(run(store.list())), listingOrder);
}

TEST_F(FileManagerRecordingStoreTest, SamplesFilesReadWithoutAnOddLastByte) {
    FileManagerRecordingStore store(folder_, io_.get_executor());
    struct Row {
        const char* id;
        std::string bytes;
        Samples samples;
    };
    const Row rows[] = {
        {"empty", "", {}},
        {"one-byte", "\x05", {}},
        {"odd", std::string("\x01\x00\xFE\xFF\x09", 5), {1, -2}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id);
        writeFile(folder_ / (std::string(row.id) + ".s16le"), row.bytes);
        EXPECT_EQ(run(store.loadAudio(RecordingID(row.id))), row.samples);
    }
    // A recording whose samples were removed by hand is still listed, without audio.
    const RecordingMeta meta{RecordingID("no-audio"), kCreated, kLater, false};
    run(store.save(meta.id, Samples{1, 2, 3}, meta));
    fs::remove(folder_ / "no-audio.s16le");
    EXPECT_EQ(run(store.list()), std::vector<RecordingMeta>{meta});
    EXPECT_EQ(run(store.loadAudio(meta.id)), std::nullopt);
    fs::create_directory(folder_ / "folder.s16le");
    EXPECT_EQ(errorOf(store.loadAudio(RecordingID("folder"))), EISDIR);
}

TEST_F(FileManagerRecordingStoreTest, DeleteRemovesBothFilesAndNeverFails) {
    FileManagerRecordingStore store(folder_, io_.get_executor());
    const RecordingMeta meta{RecordingID("gone"), kCreated, std::nullopt, true};
    run(store.save(meta.id, Samples{1}, meta));
    run(store.save(RecordingID("kept"), Samples{2}, RecordingMeta{RecordingID("kept"), kCreated, std::nullopt, true}));
    run(store.deleteRecording(meta.id));
    run(store.deleteRecording(meta.id));
    run(store.deleteRecording(RecordingID("never-saved")));
    EXPECT_EQ(entries(), (std::vector<std::string>{"kept.json", "kept.s16le"}));
}

TEST_F(FileManagerRecordingStoreTest, DeleteAllRemovesListedRecordingsAndOrphanedAudio) {
    FileManagerRecordingStore store(folder_, io_.get_executor());
    const RecordingMeta plain{RecordingID("plain"), kCreated, kLater, false};
    run(store.save(plain.id, Samples{1, 2}, plain));
    // Listed as "stored": the files named after that id go, this metadata file and its samples stay.
    writeFile(folder_ / "renamed.json", metaJson("stored", "2026-01-02T03:04:06Z"));
    writeFile(folder_ / "renamed.s16le", "ab");
    writeFile(folder_ / "stored.s16le", "cd");
    // Audio without usable metadata is swept, though it is not counted.
    writeFile(folder_ / "orphan.s16le", "ef");
    writeFile(folder_ / "broken.s16le", "gh");
    writeFile(folder_ / "broken.json", "{");
    // Everything else stays.
    writeFile(folder_ / ".hidden.s16le", "ij");
    writeFile(folder_ / "notes.txt", "kl");
    writeFile(folder_ / "upper.S16LE", "mn");

    FileManagerRecordingStore other(folder_, io_.get_executor());
    EXPECT_EQ(run(other.deleteAll()), 2u);
    EXPECT_EQ(entries(), (std::vector<std::string>{".hidden.s16le", "broken.json", "notes.txt", "renamed.json",
                                                   "renamed.s16le", "upper.S16LE"}));
    EXPECT_TRUE(fs::is_directory(folder_));
}

// Ids name files, and stored ids come from files anyone could have written: none may reach outside the folder.
TEST_F(FileManagerRecordingStoreTest, PathLikeIdsAreRefused) {
    FileManagerRecordingStore store(folder_, io_.get_executor());
    const fs::path outside = folder_.parent_path();
    writeFile(outside / "victim.s16le", "keep");
    writeFile(outside / "victim.json", metaJson("victim", "2026-01-02T03:04:05Z"));
    writeFile(folder_ / "evil.json", metaJson("../victim", "2026-01-02T03:04:05Z"));

    EXPECT_EQ(run(store.deleteAll()), 0u);
    run(store.deleteRecording(RecordingID("../victim")));
    EXPECT_TRUE(fs::exists(outside / "victim.s16le"));
    EXPECT_TRUE(fs::exists(outside / "victim.json"));
    EXPECT_TRUE(fs::exists(folder_ / "evil.json"));

    for (const std::string& id :
         {std::string("../victim"), std::string("a/b"), std::string(".."), std::string("."), std::string("nul\0", 4)}) {
        SCOPED_TRACE(id);
        const RecordingMeta meta{RecordingID(id), kCreated, std::nullopt, true};
        EXPECT_EQ(errorOf(store.save(meta.id, Samples{1}, meta)), EINVAL);
        EXPECT_EQ(errorOf(store.loadAudio(meta.id)), EINVAL);
        EXPECT_EQ(errorOf(store.loadMeta(meta.id)), EINVAL);
    }
    // A good file name with a path-like stored id would be a file that no listing could ever show.
    EXPECT_EQ(errorOf(store.save(RecordingID("fine"), Samples{1},
                                 RecordingMeta{RecordingID("../victim"), kCreated, std::nullopt, true})),
              EINVAL);
    EXPECT_EQ(readFile(outside / "victim.s16le"), "keep");
    EXPECT_EQ(entries(), std::vector<std::string>{"evil.json"});
}

TEST_F(FileManagerRecordingStoreTest, APlainFileWhereTheFolderShouldBeIsAnError) {
    fs::create_directories(folder_.parent_path());
    writeFile(folder_, "not a folder");
    FileManagerRecordingStore store(folder_, io_.get_executor());

    const RecordingMeta meta{RecordingID("a"), kCreated, std::nullopt, true};
    EXPECT_EQ(errorOf(store.list()), ENOTDIR);
    EXPECT_EQ(errorOf(store.deleteAll()), ENOTDIR);
    EXPECT_EQ(errorOf(store.save(meta.id, Samples{1}, meta)), ENOTDIR);
    EXPECT_EQ(run(store.loadAudio(meta.id)), std::nullopt);
    EXPECT_EQ(run(store.loadMeta(meta.id)), std::nullopt);
    run(store.deleteRecording(meta.id));
    EXPECT_EQ(readFile(folder_), "not a folder");

    // Below a plain file nothing can exist: reads are empty, a save fails.
    FileManagerRecordingStore below(folder_ / "inner", io_.get_executor());
    EXPECT_TRUE(run(below.list()).empty());
    EXPECT_EQ(errorOf(below.save(meta.id, Samples{1}, meta)), ENOTDIR);
}

TEST_F(FileManagerRecordingStoreTest, AFailedWriteLeavesTheOtherFileAsItWas) {
    FileManagerRecordingStore store(folder_, io_.get_executor());
    const RecordingMeta first{RecordingID("a"), kCreated, std::nullopt, true};
    const RecordingMeta second{RecordingID("a"), kCreated, kLater, false};

    // The samples cannot be replaced: the metadata is not touched.
    run(store.save(first.id, Samples{1}, first));
    fs::remove(folder_ / "a.s16le");
    fs::create_directories(folder_ / "a.s16le" / "in-the-way");
    EXPECT_NE(errorOf(store.save(second.id, Samples{2}, second)), 0);
    EXPECT_EQ(run(store.loadMeta(first.id)), first);
    fs::remove_all(folder_ / "a.s16le");

    // The metadata cannot be replaced: the new samples stay.
    fs::remove(folder_ / "a.json");
    fs::create_directories(folder_ / "a.json" / "in-the-way");
    EXPECT_NE(errorOf(store.save(second.id, Samples{2}, second)), 0);
    EXPECT_EQ(run(store.loadAudio(first.id)), Samples{2});
    EXPECT_TRUE(run(store.list()).empty());
}

// Two instances on worker threads save, list and read one folder at once: every file read is whole.
TEST_F(FileManagerRecordingStoreTest, InstancesShareOneFolderConcurrently) {
    asio::thread_pool pool(4);
    FileManagerRecordingStore first(folder_, pool.get_executor());
    FileManagerRecordingStore second(folder_, pool.get_executor());
    constexpr int kPerStore = 12;
    const Samples samples(16000, 1234);

    auto writeAndCheck = [&](FileManagerRecordingStore* store, std::string prefix) -> Awaitable<void> {
        for (int i = 0; i < kPerStore; ++i) {
            const RecordingMeta meta{RecordingID(prefix + std::to_string(i)), kCreated + std::chrono::seconds(i),
                                     std::nullopt, true};
            co_await store->save(meta.id, samples, meta);
            const std::vector<RecordingMeta> listed = co_await store->list();
            for (const RecordingMeta& record : listed) {
                std::optional<Samples> audio = co_await store->loadAudio(record.id);
                if (!audio || *audio != samples) {
                    throw std::runtime_error("partial samples for " + record.id.rawValue);
                }
            }
        }
    };
    std::promise<void> firstDone;
    std::promise<void> secondDone;
    std::future<void> a = firstDone.get_future();
    std::future<void> b = secondDone.get_future();
    Task::spawn(pool.get_executor(), settle(writeAndCheck(&first, "first-"), &firstDone));
    Task::spawn(pool.get_executor(), settle(writeAndCheck(&second, "second-"), &secondDone));
    ASSERT_EQ(a.wait_for(60s), std::future_status::ready);
    ASSERT_EQ(b.wait_for(60s), std::future_status::ready);
    EXPECT_NO_THROW(a.get());
    EXPECT_NO_THROW(b.get());

    std::promise<std::size_t> deleted;
    std::future<std::size_t> count = deleted.get_future();
    Task::spawn(pool.get_executor(), settle(first.deleteAll(), &deleted));
    EXPECT_EQ(count.get(), 2u * kPerStore);
    EXPECT_TRUE(entries().empty());
    pool.join();
}

TEST_F(FileManagerRecordingStoreTest, DefaultFolderFollowsXdgDataHome) {
    const char* previous = std::getenv("XDG_DATA_HOME");
    const std::optional<std::string> saved = previous ? std::optional<std::string>(previous) : std::nullopt;
    ::setenv("XDG_DATA_HOME", (root_ / "xdg").c_str(), 1);
    EXPECT_EQ(FileManagerRecordingStore::defaultDirectoryURL(), root_ / "xdg" / "Veska" / "recordings");
    if (saved) {
        ::setenv("XDG_DATA_HOME", saved->c_str(), 1);
    } else {
        ::unsetenv("XDG_DATA_HOME");
    }
}

// A save killed half-way leaves a hidden temporary (a take's whole audio) or samples without metadata. Those
// an earlier run left (older than this process) go when a store opens the folder; what a save of this run is
// writing stays until delete-all, which takes orphans of any age and still leaves a temporary of this run
// alone (a save of the take's own store may be under way).
// Names the take controller gives its own recordings: the start-up sweep touches only these.
std::string ownId(int n) {
    std::string id = "00000000-0000-4000-8000-000000000000";
    const std::string digits = std::to_string(n);
    id.replace(id.size() - digits.size(), digits.size(), digits);
    return id;
}

// Dates the files an hour back, before this process started.
void makeEarlier(const fs::path& path) {
    const auto when = Clock::to_time_t(Clock::now() - 1h);
    const struct timeval times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(::utimes(path.c_str(), times), 0) << path;
}

TEST_F(FileManagerRecordingStoreTest, LeftoversOfKilledSavesGoAtOpenAndWithDeleteAll) {
    fs::create_directories(folder_);
    const std::string killed = ownId(1);
    const std::string kept = ownId(2);
    const std::string now = ownId(3);
    const std::vector<std::string> earlierRun = {"." + killed + ".s16le.tmp-Ab12Cd", "." + killed + ".json.tmp-Ef34Gh",
                                                 killed + ".s16le"};
    for (const std::string& name : earlierRun) {
        writeFile(folder_ / name, "audio");
        makeEarlier(folder_ / name);
    }
    writeFile(folder_ / (kept + ".s16le"), "ab");
    writeFile(folder_ / (kept + ".json"), metaJson(kept, "2026-01-02T03:04:06Z"));
    makeEarlier(folder_ / (kept + ".s16le"));
    makeEarlier(folder_ / (kept + ".json"));
    writeFile(folder_ / ("." + now + ".s16le.tmp-Ij56Kl"), "audio");
    writeFile(folder_ / (now + ".s16le"), "audio");

    FileManagerRecordingStore store(folder_, io_.get_executor());
    EXPECT_EQ(entries(), (std::vector<std::string>{"." + now + ".s16le.tmp-Ij56Kl", kept + ".json", kept + ".s16le",
                                                   now + ".s16le"}));
    EXPECT_EQ(ids(run(store.list())), std::vector<std::string>{kept});

    EXPECT_EQ(run(store.deleteAll()), 1u);
    EXPECT_EQ(entries(), std::vector<std::string>{"." + now + ".s16le.tmp-Ij56Kl"});
}

// What the start-up sweep does to each pair of files an earlier run (or someone else) left: only samples whose
// metadata file is missing go; metadata that is there but unreadable keeps its samples, both set aside with one
// log line; a recording saved while its take waited stays for the next run; other names are never touched.
TEST_F(FileManagerRecordingStoreTest, TheStartUpSweepRemovesOnlyOrphansAndSetsDamagedPairsAside) {
    enum class Fate { kept, removed, setAside };
    struct Row {
        const char* name;
        std::string stem;
        std::optional<std::string> metadata;  // none: no metadata file
        Fate fate;
    };
    const auto meta = [](const std::string& id, const std::string& rest) {
        return R"({"id":")" + id + R"(",)" + rest + "}";
    };
    const std::vector<Row> rows = {
        {"metadata missing", ownId(1), std::nullopt, Fate::removed},
        {"readable, waiting for a retry", ownId(2),
         meta(ownId(2), R"("createdAt":"2026-01-02T03:04:05Z","isWaiting":true)"), Fate::kept},
        {"date with fractional seconds", ownId(3),
         meta(ownId(3), R"("createdAt":"2026-01-02T03:04:06.123Z","isWaiting":false)"), Fate::kept},
        {"a member of the wrong type", ownId(4),
         meta(ownId(4), R"("createdAt":"2026-01-02T03:04:05Z","isWaiting":"no")"), Fate::setAside},
        {"cut short by a torn write", ownId(5), R"({"id":")" + ownId(5) + R"(","createdAt":"2026-01-)", Fate::setAside},
        {"another version's layout", ownId(6), meta(ownId(6), R"("version":2,"created":1767323045)"), Fate::setAside},
        {"empty metadata file", ownId(7), std::string(), Fate::setAside},
        {"a stem of someone else's naming", "song", std::nullopt, Fate::kept},
        {"someone else's pair with bad metadata", "take-1", std::string("{"), Fate::kept},
    };
    fs::create_directories(folder_);
    for (const Row& row : rows) {
        writeFile(folder_ / (row.stem + ".s16le"), "audio of " + row.stem);
        makeEarlier(folder_ / (row.stem + ".s16le"));
        if (row.metadata) {
            writeFile(folder_ / (row.stem + ".json"), *row.metadata);
            makeEarlier(folder_ / (row.stem + ".json"));
        }
    }
    // Temporaries: only one a save of the program's own names makes goes.
    const std::vector<std::pair<std::string, bool>> temporaries = {
        {"." + ownId(1) + ".s16le.tmp-Ab12Cd", false},
        {".notes.tmp-keep", true},
        {".song.s16le.tmp-Ab12Cd", true},
    };
    for (const auto& [name, stays] : temporaries) {
        writeFile(folder_ / name, "scratch");
        makeEarlier(folder_ / name);
    }

    std::vector<std::string> lines;
    FileManagerRecordingStore store(folder_, io_.get_executor(),
                                    [&lines](std::string_view line) { lines.emplace_back(line); });

    const std::vector<std::string> after = entries();
    const auto present = [&after](const std::string& name) {
        return std::find(after.begin(), after.end(), name) != after.end();
    };
    // The name a file was set aside under, when there is one.
    const auto asideName = [&after](const std::string& name) -> std::optional<std::string> {
        for (const std::string& entry : after) {
            if (entry.starts_with(name + ".unreadable-")) {
                return entry;
            }
        }
        return std::nullopt;
    };
    std::size_t setAside = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string samples = row.stem + ".s16le";
        const std::string metadata = row.stem + ".json";
        switch (row.fate) {
            case Fate::kept:
                EXPECT_TRUE(present(samples));
                EXPECT_EQ(present(metadata), row.metadata.has_value());
                EXPECT_FALSE(asideName(samples));
                break;
            case Fate::removed:
                EXPECT_FALSE(present(samples));
                EXPECT_FALSE(asideName(samples));
                break;
            case Fate::setAside: {
                ++setAside;
                EXPECT_FALSE(present(samples));
                EXPECT_FALSE(present(metadata));
                const std::optional<std::string> samplesAside = asideName(samples);
                const std::optional<std::string> metadataAside = asideName(metadata);
                ASSERT_TRUE(samplesAside && metadataAside);
                EXPECT_EQ(readFile(folder_ / *samplesAside), "audio of " + row.stem);
                EXPECT_EQ(readFile(folder_ / *metadataAside), *row.metadata);
                // Both under one suffix, so the pair is found again together.
                EXPECT_EQ(samplesAside->substr(samples.size()), metadataAside->substr(metadata.size()));
                const auto line = std::find_if(lines.begin(), lines.end(), [&](const std::string& text) {
                    return text.find(row.stem) != std::string::npos;
                });
                ASSERT_NE(line, lines.end());
                EXPECT_NE(line->find(*samplesAside), std::string::npos) << *line;
                break;
            }
        }
    }
    for (const auto& [name, stays] : temporaries) {
        EXPECT_EQ(present(name), stays) << name;
    }
    EXPECT_EQ(lines.size(), setAside);
    EXPECT_EQ(ids(run(store.list())), (std::vector<std::string>{ownId(2), ownId(3)}));
    // The waiting take's audio is there for a retry after the restart.
    EXPECT_TRUE(run(store.loadAudio(RecordingID(ownId(2)))).has_value());

    // A second start finds nothing more to do.
    FileManagerRecordingStore again(folder_, io_.get_executor(),
                                    [&lines](std::string_view line) { lines.emplace_back(line); });
    EXPECT_EQ(entries(), after);
    EXPECT_EQ(lines.size(), setAside);

    // Deleting every recording leaves no audio behind, set aside or not; files of other names outside the
    // recordings' own forms stay.
    run(store.deleteAll());
    for (const std::string& entry : entries()) {
        EXPECT_EQ(entry.find(".unreadable-"), std::string::npos) << entry;
        EXPECT_FALSE(entry.ends_with(".s16le")) << entry;
    }
}

}  // namespace
}  // namespace veska
