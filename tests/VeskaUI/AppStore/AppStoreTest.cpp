#include "VeskaUI/AppStore/AppStore.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "VeskaCore/Support/AtomicFile.h"
#include "VeskaUiModel/Defaults/InMemoryKeyValueStore.h"
#include "VeskaUiModel/Defaults/JsonFileKeyValueStore.h"

namespace veska {
namespace {

using namespace std::chrono_literals;

struct RecordingClipboard final : TextClipboard {
    void writePlainText(std::string_view text) override { texts.emplace_back(text); }
    std::vector<std::string> texts;
};

// Deferred work runs only when the test moves time on.
struct ManualScheduler {
    struct Job {
        std::chrono::milliseconds at;
        std::function<void()> work;
    };
    std::chrono::milliseconds now{0};
    std::vector<Job> jobs;

    AppStore::Scheduler scheduler() {
        return [this](std::chrono::milliseconds delay, std::function<void()> work) {
            jobs.push_back(Job{now + delay, std::move(work)});
        };
    }
    void advance(std::chrono::milliseconds by) {
        now += by;
        for (std::size_t i = 0; i < jobs.size();) {
            if (jobs[i].at <= now) {
                auto work = std::move(jobs[i].work);
                jobs.erase(jobs.begin() + static_cast<std::ptrdiff_t>(i));
                work();
            } else {
                ++i;
            }
        }
    }
};

DictationEntry entry(const char* text, std::uint8_t idByte) {
    Uuid::Bytes bytes{};
    bytes[15] = idByte;
    return DictationEntry(Uuid(bytes), text, std::chrono::system_clock::time_point{} + 1000h);
}

std::string storedSettings(const KeyValueStore& store) {
    return store.data(AppSettings::defaultsKey).value_or("(none)");
}

class AppStoreTest : public ::testing::Test {
protected:
    std::unique_ptr<AppStore> make(std::optional<std::vector<std::string>> firstLaunch = std::nullopt) {
        auto store = std::make_unique<AppStore>(defaults_, std::move(firstLaunch), clipboard_, timers_.scheduler());
        store->onSettingsChanged = [this](const AppSettings& old, const AppSettings& updated) {
            changes_.emplace_back(old, updated);
        };
        store->actions.deleteAllRecordings = [this] {
            ++deletions_;
            // The log is already cleared and saved when the recordings go.
            logAtDeletion_ = defaults_.data(DictationLog::defaultsKey);
        };
        return store;
    }
    void storeSettings(const std::string& json) { ASSERT_TRUE(defaults_.setData(AppSettings::defaultsKey, json)); }

    InMemoryKeyValueStore defaults_;
    RecordingClipboard clipboard_;
    ManualScheduler timers_;
    std::vector<std::pair<AppSettings, AppSettings>> changes_;
    int deletions_ = 0;
    std::optional<std::string> logAtDeletion_;
};

TEST_F(AppStoreTest, FirstLaunchLanguagesLandOnlyWhereNoLanguagesMemberWasStored) {
    struct Row {
        const char* name;
        std::optional<std::string> stored;
        std::optional<std::vector<std::string>> firstLaunch;
        std::vector<std::string> languages;
        bool written;
    };
    const std::vector<Row> rows{
        {"first run", std::nullopt, std::vector<std::string>{"de", "en"}, {"de", "en"}, true},
        {"record from before the field",
         R"({"startAtLogin":false})",
         std::vector<std::string>{"de", "en"},
         {"de", "en"},
         true},
        {"empty list stored", R"({"languages":[]})", std::vector<std::string>{"de", "en"}, {}, false},
        {"null stored", R"({"languages":null})", std::vector<std::string>{"de", "en"}, {}, false},
        {"a list stored", R"({"languages":["fr"]})", std::vector<std::string>{"de", "en"}, {"fr"}, false},
        {"not JSON, outside test runs", "not json", std::vector<std::string>{"de", "en"}, {"de", "en"}, true},
        {"not JSON, test run", "not json", std::nullopt, {}, false},
        {"an array, not an object", "[1]", std::vector<std::string>{"uk", "en"}, {"uk", "en"}, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        defaults_ = InMemoryKeyValueStore();
        if (row.stored) {
            storeSettings(*row.stored);
        }
        const int writesBefore = defaults_.writeCount;
        auto store = make(row.firstLaunch);
        EXPECT_EQ(store->settings().languages, row.languages);
        EXPECT_EQ(defaults_.writeCount > writesBefore, row.written);
        EXPECT_TRUE(changes_.empty());
    }
    // Other stored fields survive the languages' arrival.
    defaults_ = InMemoryKeyValueStore();
    storeSettings(R"({"startAtLogin":false})");
    auto store = make(std::vector<std::string>{"de", "en"});
    EXPECT_FALSE(store->settings().startAtLogin);
    EXPECT_FALSE(AppSettings::decode(storedSettings(defaults_))->startAtLogin);
}

TEST_F(AppStoreTest, SettingsChangeStepSavesThenReportsAndEqualValuesOnlyNotify) {
    auto store = make();
    int notified = 0;
    QObject::connect(store.get(), &AppStore::willChange, [&] { ++notified; });
    const int writes = defaults_.writeCount;

    store->setSettings(store->settings());
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(defaults_.writeCount, writes);
    EXPECT_TRUE(changes_.empty());

    std::string storedWhenReported;
    store->onSettingsChanged = [&](const AppSettings& old, const AppSettings& updated) {
        storedWhenReported = storedSettings(defaults_);
        changes_.emplace_back(old, updated);
    };
    store->updateSettings([](AppSettings& s) { s.showMicOnScreen = true; });
    ASSERT_EQ(changes_.size(), 1U);
    EXPECT_FALSE(changes_[0].first.showMicOnScreen);
    EXPECT_TRUE(changes_[0].second.showMicOnScreen);
    EXPECT_EQ(storedWhenReported, *store->settings().encode());
    EXPECT_EQ(defaults_.writeCount, writes + 1);
}

TEST_F(AppStoreTest, StorageOptionsLooserApplyStricterWaitForConfirmation) {
    struct Row {
        const char* name;
        StorageOption from;
        StorageOption pick;
        bool pending;
        StorageOption after;
        int reports;
    };
    const std::vector<Row> rows{
        {"looser applies at once", StorageOption::keepTextOnly, StorageOption::keepTextAndAudio, false,
         StorageOption::keepTextAndAudio, 1},
        {"the same option: nothing", StorageOption::keepTextOnly, StorageOption::keepTextOnly, false,
         StorageOption::keepTextOnly, 0},
        {"stricter waits", StorageOption::keepTextAndAudio, StorageOption::keepTextOnly, true,
         StorageOption::keepTextAndAudio, 0},
        {"keep nothing waits", StorageOption::keepTextOnly, StorageOption::keepNothing, true,
         StorageOption::keepTextOnly, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        defaults_ = InMemoryKeyValueStore();
        auto store = make();
        store->updateSettings([&](AppSettings& s) { s.storage = row.from; });
        changes_.clear();
        store->pickStorage(row.pick);
        EXPECT_EQ(store->pendingStorage().has_value(), row.pending);
        EXPECT_EQ(store->settings().storage, row.after);
        EXPECT_EQ(static_cast<int>(changes_.size()), row.reports);
        EXPECT_EQ(deletions_, 0);
    }
}

TEST_F(AppStoreTest, ConfirmingDeletesInOrderThenSavesTheOption) {
    auto store = make();
    store->updateSettings([](AppSettings& s) { s.storage = StorageOption::keepTextAndAudio; });
    store->add(entry("kept text", 1));
    changes_.clear();

    // Audio only: recordings go, the log stays.
    store->pickStorage(StorageOption::keepTextOnly);
    EXPECT_EQ(store->pendingStorage(),
              StorageChange::confirm(StorageOption::keepTextOnly, StorageDeletion{true, false}));
    store->confirmStorage();
    EXPECT_FALSE(store->pendingStorage().has_value());
    EXPECT_EQ(deletions_, 1);
    EXPECT_EQ(store->log().entries().size(), 1U);
    ASSERT_EQ(changes_.size(), 1U);
    EXPECT_EQ(changes_[0].second.storage, StorageOption::keepTextOnly);

    // Nothing pending: no effect at all.
    store->confirmStorage();
    EXPECT_EQ(deletions_, 1);
    EXPECT_EQ(changes_.size(), 1U);

    // Keep nothing from text and audio: the log is emptied and saved before the recordings go.
    store->updateSettings([](AppSettings& s) { s.storage = StorageOption::keepTextAndAudio; });
    store->pickStorage(StorageOption::keepNothing);
    store->confirmStorage();
    EXPECT_EQ(deletions_, 2);
    EXPECT_TRUE(store->log().entries().empty());
    ASSERT_TRUE(logAtDeletion_.has_value());
    EXPECT_TRUE(DictationLog::decode(*logAtDeletion_)->entries().empty());
    EXPECT_EQ(store->settings().storage, StorageOption::keepNothing);
}

TEST_F(AppStoreTest, AConfirmationLeftBehindByAnotherOptionChangeDoesNothing) {
    auto store = make();
    store->updateSettings([](AppSettings& s) { s.storage = StorageOption::keepTextAndAudio; });
    store->add(entry("kept text", 1));
    store->pickStorage(StorageOption::keepNothing);
    ASSERT_TRUE(store->pendingStorage().has_value());
    // The user moves on to another option before confirming.
    store->updateSettings([](AppSettings& s) { s.storage = StorageOption::keepTextOnly; });
    EXPECT_FALSE(store->pendingStorage().has_value());
    store->confirmStorage();
    EXPECT_EQ(deletions_, 0);
    EXPECT_EQ(store->log().entries().size(), 1U);
    EXPECT_EQ(store->settings().storage, StorageOption::keepTextOnly);
    // Cancelling clears it too, and changes nothing else.
    store->pickStorage(StorageOption::keepNothing);
    store->cancelStorage();
    EXPECT_FALSE(store->pendingStorage().has_value());
    EXPECT_EQ(store->settings().storage, StorageOption::keepTextOnly);
}

TEST_F(AppStoreTest, LogOperationsSaveEvenWhenNothingChanged) {
    auto store = make();
    store->updateSettings([](AppSettings& s) { s.storage = StorageOption::keepNothing; });
    const int writes = defaults_.writeCount;
    store->add(entry("not kept", 1));
    EXPECT_TRUE(store->log().entries().empty());
    EXPECT_EQ(defaults_.writeCount, writes + 1);

    store->updateSettings([](AppSettings& s) { s.storage = StorageOption::keepTextOnly; });
    store->add(entry("first", 1));
    store->add(entry("second", 2));
    store->remove(entry("absent", 9));
    EXPECT_EQ(store->log().entries().size(), 2U);
    store->remove(entry("", 1));
    ASSERT_EQ(store->log().entries().size(), 1U);
    EXPECT_EQ(store->log().entries()[0].text, "second");
    auto reloaded = make();
    EXPECT_EQ(reloaded->log(), store->log());
}

// A deferred add shows the entry at once and writes it only when asked (a final on its way into a field must not
// wait for the disk); asking again with nothing unsaved writes nothing.
TEST_F(AppStoreTest, ADeferredAddJoinsTheLogAtOnceAndIsWrittenWhenAsked) {
    auto store = make();
    store->updateSettings([](AppSettings& s) { s.storage = StorageOption::keepTextOnly; });
    const int writes = defaults_.writeCount;
    store->add(entry("on its way", 1), AppStore::LogWrite::deferred);
    ASSERT_EQ(store->log().entries().size(), 1U);
    EXPECT_EQ(store->log().entries()[0].text, "on its way");
    EXPECT_EQ(defaults_.writeCount, writes);
    EXPECT_TRUE(make()->log().entries().empty());
    store->writeLog();
    EXPECT_EQ(defaults_.writeCount, writes + 1);
    EXPECT_EQ(make()->log(), store->log());
    store->writeLog();
    EXPECT_EQ(defaults_.writeCount, writes + 1);
}

TEST_F(AppStoreTest, CopiedMarkClearsOnlyIfItStillNamesThatEntry) {
    auto store = make();
    const DictationEntry a = entry("alpha", 1);
    const DictationEntry b = entry("beta", 2);

    // A then B within 1.2 s: A's check leaves B's mark; B's goes 1.2 s after B.
    store->copy(a);
    timers_.advance(500ms);
    store->copy(b);
    EXPECT_EQ(clipboard_.texts, (std::vector<std::string>{"alpha", "beta"}));
    timers_.advance(700ms);
    EXPECT_EQ(store->copiedEntryID(), b.id);
    timers_.advance(499ms);
    EXPECT_EQ(store->copiedEntryID(), b.id);
    timers_.advance(1ms);
    EXPECT_FALSE(store->copiedEntryID().has_value());

    // A twice, 1 s apart: the first check already clears the mark, 0.2 s after the second copy.
    store->copy(a);
    timers_.advance(1000ms);
    store->copy(a);
    timers_.advance(200ms);
    EXPECT_FALSE(store->copiedEntryID().has_value());

    // A check that outlives the store does nothing.
    store->copy(b);
    store.reset();
    timers_.advance(2000ms);
}

// A stored Hold Fn on a desktop whose X server never sees Fn: publishing the offers replaces it with the default
// shortcut through the usual change step (saved, reported), logs the note and keeps it for the settings window;
// the next launch over the same settings changes and says nothing.
TEST_F(AppStoreTest, AStoredHoldFnBecomesTheDefaultShortcutOnceWithTheNote) {
    AppSettings saved;
    saved.shortcut = ShortcutKind::holdFn;
    saved.combo = KeyCombo(38, (HotkeyModifiers::control | HotkeyModifiers::command).rawValue, "J");
    saved.storage = StorageOption::keepNothing;
    storeSettings(saved.encode().value());
    const std::string note = "Hold Fn isn't available on this desktop; the shortcut is now Ctrl+Alt+Space";

    for (int launch = 1; launch <= 2; ++launch) {
        SCOPED_TRACE(launch);
        std::vector<std::string> lines;
        AppStore store(defaults_, std::nullopt, clipboard_, timers_.scheduler(),
                       [&lines](std::string_view line) { lines.emplace_back(line); });
        std::vector<ShortcutKind> reported;
        store.onSettingsChanged = [&reported](const AppSettings&, const AppSettings& updated) {
            reported.push_back(updated.shortcut);
        };
        EXPECT_EQ(store.settings().shortcut, launch == 1 ? ShortcutKind::holdFn : ShortcutKind::combo);
        store.setOffers(DesktopOffers{});
        EXPECT_EQ(store.settings().shortcut, ShortcutKind::combo);
        EXPECT_EQ(store.settings().combo, KeyCombo::defaultCombo());
        EXPECT_EQ(store.settings().storage, StorageOption::keepNothing);
        const AppSettings reread = AppSettings::decode(storedSettings(defaults_)).value();
        EXPECT_EQ(reread.shortcut, ShortcutKind::combo);
        EXPECT_EQ(reread.combo, KeyCombo::defaultCombo());
        if (launch == 1) {
            EXPECT_EQ(lines, std::vector<std::string>{note});
            EXPECT_EQ(store.shortcutNote(), note);
            EXPECT_EQ(reported, std::vector<ShortcutKind>{ShortcutKind::combo});
        } else {
            EXPECT_TRUE(lines.empty());
            EXPECT_EQ(store.shortcutNote(), "");
            EXPECT_TRUE(reported.empty());
        }
    }

    // A desktop that sees Fn keeps the kind.
    saved.combo = KeyCombo::defaultCombo();
    storeSettings(saved.encode().value());
    AppStore store(defaults_, std::nullopt, clipboard_, timers_.scheduler());
    DesktopOffers seesFn;
    seesFn.fnKey = FnKey::visible;
    store.setOffers(seesFn);
    EXPECT_EQ(store.settings().shortcut, ShortcutKind::holdFn);
    EXPECT_EQ(store.shortcutNote(), "");
}

TEST_F(AppStoreTest, FreshActionsDoNothingAndTheStoreStartsReady) {
    auto store = make();
    AppActions actions;
    actions.openSettings();
    actions.openPermission(Permission::microphone);
    actions.setStartAtLogin(true);
    actions.pauseShortcut(false);
    actions.copyLog();
    EXPECT_EQ(store->statusLine(), UiStrings::text(UiString::statusReady));
    EXPECT_FALSE(store->apiOutdated().has_value());
    EXPECT_TRUE(store->granted().empty());
    EXPECT_FALSE(store->touchBarAvailable());
}

// A read-only or full settings folder: the text stays in memory and in view, the status line says why until a
// write succeeds, each failed save asked for by a change logs one line (quiet retries), and the unsaved entry
// is written by the retry once the folder takes writes again, or by the next save of anything.
TEST_F(AppStoreTest, AFailedSaveIsShownLoggedKeptAndWrittenAtTheNextChance) {
    std::vector<std::string> lines;
    auto store = std::make_unique<AppStore>(defaults_, std::nullopt, clipboard_, timers_.scheduler(),
                                            [&](std::string_view line) { lines.emplace_back(line); });
    store->updateSettings([](AppSettings& s) { s.storage = StorageOption::keepTextOnly; });
    int statusSignals = 0;
    QObject::connect(store.get(), &AppStore::statusLineChanged, [&] { ++statusSignals; });
    const std::string ready = UiStrings::text(UiString::statusReady);
    const std::string problem = "Can't save settings and history: Permission denied";

    defaults_.failWrites = FileError{EACCES, "create temporary file in /home/u/.config/Veska: Permission denied"};
    store->add(entry("first", 1));
    ASSERT_EQ(store->log().entries().size(), 1U);
    EXPECT_EQ(store->statusLineText().toStdString(), problem);
    EXPECT_EQ(store->statusLine(), ready);  // the shell's own line is untouched underneath
    EXPECT_EQ(statusSignals, 1);
    ASSERT_EQ(lines.size(), 1U);
    EXPECT_NE(lines[0].find("/home/u/.config/Veska: Permission denied"), std::string::npos) << lines[0];
    EXPECT_EQ(lines[0].find("first"), std::string::npos) << "dictated text in the log";

    // Retries while the folder still refuses: nothing new in the log, the line stays.
    timers_.advance(AppStore::saveRetryInterval * 3);
    EXPECT_EQ(lines.size(), 1U);
    EXPECT_EQ(store->statusLineText().toStdString(), problem);
    EXPECT_FALSE(defaults_.data(DictationLog::defaultsKey).has_value());

    // A second take fails too: a failure of its own, one more line; a different reason shows at once.
    defaults_.failWrites =
        FileError{ENOSPC, "write /home/u/.config/Veska/.defaults.json.tmp-x: No space left on device"};
    store->add(entry("second", 2));
    EXPECT_EQ(lines.size(), 2U);
    EXPECT_EQ(store->statusLineText().toStdString(), "Can't save settings and history: No space left on device");
    // The shell moving its own line on does not hide the problem.
    store->setStatusLine(UiStrings::text(UiString::statusRecording));
    EXPECT_EQ(store->statusLineText().toStdString(), "Can't save settings and history: No space left on device");

    // The folder takes writes again: the next retry writes both entries, clears the line and says so once.
    defaults_.failWrites.reset();
    timers_.advance(AppStore::saveRetryInterval);
    EXPECT_EQ(store->statusLineText().toStdString(), UiStrings::text(UiString::statusRecording));
    ASSERT_EQ(lines.size(), 3U);
    EXPECT_EQ(lines[2], "settings and history saved again");
    auto reloaded = make();
    EXPECT_EQ(reloaded->log(), store->log());
    EXPECT_EQ(reloaded->log().entries().size(), 2U);
    timers_.advance(AppStore::saveRetryInterval * 2);
    EXPECT_EQ(lines.size(), 3U);

    // A failed settings change is written with the next save of the log, without waiting for the retry.
    defaults_.failWrites = FileError{EROFS, "rename /x/defaults.json: Read-only file system"};
    store->updateSettings([](AppSettings& s) { s.showMicOnScreen = !s.showMicOnScreen; });
    EXPECT_EQ(store->statusLineText().toStdString(), "Can't save settings and history: Read-only file system");
    defaults_.failWrites.reset();
    store->remove(entry("", 9));
    EXPECT_EQ(storedSettings(defaults_), *store->settings().encode());
    EXPECT_EQ(store->statusLineText().toStdString(), UiStrings::text(UiString::statusRecording));
}

// The settings file in a private folder of its own, as two programs of one user (or one program's retries)
// reach it.
class AppStoreFileTest : public AppStoreTest {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "veska-appstore-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(root_); }

    std::unique_ptr<JsonFileKeyValueStore> openFile(JsonFileKeyValueStore::FileWriter writer = {}) {
        auto opened =
            JsonFileKeyValueStore::open(root_ / "Veska", JsonFileKeyValueStore::standardDomain, {}, std::move(writer));
        EXPECT_TRUE(opened.ok());
        return opened.ok() ? std::move(opened).value() : nullptr;
    }
    std::unique_ptr<AppStore> program(KeyValueStore& file, std::vector<std::string>* lines = nullptr) {
        AppStore::LogLine log;
        if (lines != nullptr) {
            log = [lines](std::string_view line) { lines->emplace_back(line); };
        }
        return std::make_unique<AppStore>(file, std::nullopt, clipboard_, timers_.scheduler(), std::move(log));
    }

    std::filesystem::path root_;
};

// A full disk fails every retry the same way, though each attempt names a temporary file of its own: that is one
// line in the log, not one every few seconds. A failure of another kind is a line of its own, and so is the
// first save that works again.
TEST_F(AppStoreFileTest, RetriesFailingTheSameWayLogOnceWhateverTemporaryTheyTried) {
    std::optional<int> failWith = ENOSPC;
    int attempts = 0;
    auto file = openFile([&](const std::filesystem::path& path, std::string_view contents, mode_t mode) {
        if (!failWith) {
            return AtomicFile::write(path, contents, mode);
        }
        ++attempts;
        // As AtomicFile reports a failed write: the temporary's random name is in the message.
        const std::string temporary =
            (path.parent_path() / ("." + path.filename().string() + ".tmp-Q" + std::to_string(10000 + attempts)))
                .string();
        return Result<Ok, FileError>(
            fail(FileError{*failWith, "write " + temporary + ": " + std::strerror(*failWith)}));
    });
    std::vector<std::string> lines;
    auto store = program(*file, &lines);
    store->add(entry("first", 1));
    ASSERT_EQ(lines.size(), 1U);
    EXPECT_NE(lines[0].find("No space left on device"), std::string::npos) << lines[0];

    for (int retry = 0; retry < 4; ++retry) {
        timers_.advance(AppStore::saveRetryInterval);
    }
    EXPECT_EQ(attempts, 5);
    EXPECT_EQ(lines.size(), 1U);

    failWith = EDQUOT;
    timers_.advance(AppStore::saveRetryInterval);
    timers_.advance(AppStore::saveRetryInterval);
    ASSERT_EQ(lines.size(), 2U);
    EXPECT_NE(lines[1].find(std::strerror(EDQUOT)), std::string::npos) << lines[1];

    failWith.reset();
    timers_.advance(AppStore::saveRetryInterval);
    ASSERT_EQ(lines.size(), 3U);
    EXPECT_EQ(lines[2], "settings and history saved again");
    EXPECT_EQ(program(*openFile())->log().entries().size(), 1U);
}

DictationEntry entryAt(const char* text, std::uint8_t idByte, std::chrono::hours finished) {
    DictationEntry made = entry(text, idByte);
    made.finishedAt = std::chrono::system_clock::time_point{} + finished;
    return made;
}

// Two programs of one user on two displays share the settings file: what each one changes or adds survives the
// other's later save, and a removal by one is not undone by the other. The record keeps its form.
TEST_F(AppStoreFileTest, TwoProgramsOnOneFileLoseNeitherOnesChanges) {
    auto firstFile = openFile();
    auto secondFile = openFile();
    auto first = program(*firstFile);
    auto second = program(*secondFile);

    first->updateSettings([](AppSettings& s) { s.showMicOnScreen = true; });
    second->updateSettings([](AppSettings& s) { s.startAtLogin = false; });
    first->add(entryAt("said on the first display", 1, 1001h));
    second->add(entryAt("said on the second display", 2, 1002h));

    AppSettings both;
    both.showMicOnScreen = true;
    both.startAtLogin = false;
    EXPECT_EQ(firstFile->data(AppSettings::defaultsKey), *both.encode());
    const auto texts = [](const AppStore& store) {
        std::vector<std::string> out;
        for (const DictationEntry& e : store.log().entries()) {
            out.push_back(e.text);
        }
        return out;
    };
    const std::vector<std::string> bothEntries = {"said on the second display", "said on the first display"};
    auto fresh = program(*openFile());
    EXPECT_EQ(fresh->settings(), both);
    EXPECT_EQ(texts(*fresh), bothEntries);
    // The one that saved last shows the other's entry too.
    EXPECT_EQ(texts(*second), bothEntries);

    // One removes an entry the other still shows; the other's next save does not bring it back. A setting
    // changed later by one keeps what the other changed before.
    second->remove(entry("", 1));
    first->add(entryAt("said on the first display again", 3, 1003h));
    second->updateSettings([](AppSettings& s) { s.wordDirect = false; });
    fresh = program(*openFile());
    EXPECT_EQ(texts(*fresh),
              (std::vector<std::string>{"said on the first display again", "said on the second display"}));
    EXPECT_EQ(texts(*first), texts(*fresh));
    both.wordDirect = false;
    EXPECT_EQ(fresh->settings(), both);
}

}  // namespace
}  // namespace veska
