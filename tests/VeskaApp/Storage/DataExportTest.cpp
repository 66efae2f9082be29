/*
 * Takes DataExport from a seeded AppStore and a folder of recordings to a finished zip, and reads
 * the result back with the unzip command. The fixture shares one MainThreadRunner between the
 * exporter and the recording stores, and exportNow pumps the main thread until the callback
 * reports a path or nothing. The clock is fixed at kNow, which makes the archive's name and its
 * audio entry names predictable. Cancelling goes through the dialog itself, while replacing a file
 * and its permissions are tested on writeAtomically directly.
 */
#include "VeskaApp/Storage/DataExport.h"

#include <gtest/gtest.h>

#include <QFileDialog>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "VeskaCore/Retention/FileManagerRecordingStore.h"
#include "VeskaLinux/TestSupport/MainThreadRunner.h"
#include "VeskaUI/AppStore/AppStore.h"
#include "VeskaUI/AppStore/TextClipboard.h"
#include "VeskaUiModel/Defaults/InMemoryKeyValueStore.h"
#include "VeskaUiModel/Storage/VeskaExport.h"

namespace veska {
namespace {

using testkit::MainThreadRunner;
using namespace std::chrono_literals;

// AppStore's constructor needs a clipboard; whatever is copied to this one is dropped.
class ExportClipboard final : public TextClipboard {
public:
    void writePlainText(std::string_view) override {}
};

// Runs a command; its exit status and standard output.
std::pair<int, std::string> runCommand(const std::string& command) {
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) {
        return {-1, output};
    }
    char buffer[4096];
    // A read of 0 bytes means end of output or an error, and ends the loop. Appending by count
    // keeps NUL bytes in the output.
    while (const std::size_t read = std::fread(buffer, 1, sizeof buffer, pipe)) {
        output.append(buffer, read);
    }
    // pclose waits for the command and returns a wait status, not the exit code: a command that
    // exits with 1 gives 1 after WEXITSTATUS, and one killed by a signal gives -1.
    const int status = ::pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

// 12:30 UTC, the base of the expected entry names: a recording made at kNow - 50min is listed as
// 20261216-114000.
const auto kNow = std::chrono::sys_days{std::chrono::year{2026} / 12 / 16} + 12h + 30min;

// The export over a real store, a real recordings folder and the toolkit's save dialog, which confirms itself.
class DataExportTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = std::filesystem::temp_directory_path() / ("veska-export-test-" + std::to_string(::getpid()));
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder / "out");
        // The last argument takes a delay and a callback and drops both, so nothing the store
        // defers through it ever runs here.
        store = std::make_unique<AppStore>(defaults, std::vector<std::string>{"en"}, clipboard,
                                           [](std::chrono::milliseconds, std::function<void()>) {});
        store->add(DictationEntry(Uuid::makeRandom(), "first words", kNow - 2h, std::string("Editor"), 420));
        store->add(DictationEntry(Uuid::makeRandom(), "second words", kNow - 1h));
        recordings = std::make_unique<FileManagerRecordingStore>(folder / "recordings", runner.executor());
        // The factory opens a second store over the same folder, so the export finds recordings
        // through their files and not through the object that saved them.
        exporter = std::make_unique<DataExport>(
            *store, runner.executor(),
            [this]() -> std::unique_ptr<RecordingStore> {
                return std::make_unique<FileManagerRecordingStore>(folder / "recordings", runner.executor());
            },
            [this](const std::string& line) { log.push_back(line); }, 10ms, [] { return kNow; });
    }
    void TearDown() override {
        // Goes first, while the store, the log and the folder it was set up with still exist;
        // destroying an exporter can still fire a pending callback.
        exporter.reset();
        std::filesystem::remove_all(folder);
    }

    // Waits for the save to finish, so the files are there when a test removes or exports them. A
    // failed ASSERT leaves this helper only, and the calling test goes on.
    void saveRecording(const std::string& id, std::chrono::system_clock::time_point createdAt, std::size_t samples) {
        ASSERT_TRUE(runner.run([&]() -> Awaitable<void> {
            RecordingID recording(id);
            std::vector<std::int16_t> audio(samples, 7);
            RecordingMeta meta{recording, createdAt, std::nullopt, false};
            co_await recordings->save(recording, std::move(audio), std::move(meta));
        }));
    }

    // Exports into out/ and waits for the outcome.
    std::optional<std::filesystem::path> exportNow() {
        // The outer optional says whether the callback ran, the inner one whether it brought a
        // path. A cancelled export therefore also ends the wait below.
        std::optional<std::optional<std::filesystem::path>> outcome;
        exporter->exportData(folder / "out", [&](std::optional<std::filesystem::path> path) {
            EXPECT_FALSE(outcome.has_value()) << "done is called once";
            outcome = std::move(path);
        });
        EXPECT_TRUE(MainThreadRunner::pumpUntil([&] { return outcome.has_value(); }, std::chrono::seconds(20)));
        // A timeout returns nullopt just as a cancel does; the failed expectation above tells them
        // apart.
        return outcome.value_or(std::nullopt);
    }

    // Declared first and so destroyed last: the stores and the exporter below use its executor.
    // For the same reason defaults and clipboard stand before the AppStore built on them.
    MainThreadRunner runner;
    std::filesystem::path folder;
    InMemoryKeyValueStore defaults;
    ExportClipboard clipboard;
    std::unique_ptr<AppStore> store;
    std::unique_ptr<FileManagerRecordingStore> recordings;
    std::unique_ptr<DataExport> exporter;
    std::vector<std::string> log;
};

TEST_F(DataExportTest, ArchivePassesUnzipWithAndWithoutRecordingsAndSkipsLostSamples) {
    // REC-B (12:00) is saved before the older REC-A (11:40), so the expected order, A then B, is
    // not simply the order of saving.
    saveRecording("REC-B", kNow - 30min, 1600);
    saveRecording("REC-A", kNow - 50min, 3200);
    saveRecording("REC-LOST", kNow - 40min, 800);
    // Leaves metadata without samples. The export has to pass over it and report 2 recordings, not
    // 3.
    std::filesystem::remove(folder / "recordings" / "REC-LOST.s16le");

    struct Case {
        const char* name;
        StorageOption storage;
        std::string line;
        std::vector<std::string> names;
    };
    const std::string texts = "veska-dictations.json\nveska-dictations.txt\n";
    const Case cases[] = {
        {"text and audio",
         StorageOption::keepTextAndAudio,
         "exported 2 dictations, 2 recordings",
         {"veska-dictations.json", "veska-dictations.txt", "audio/20261216-114000-REC-A.wav",
          "audio/20261216-120000-REC-B.wav"}},
        {"text only",
         StorageOption::keepTextOnly,
         "exported 2 dictations, 0 recordings",
         {"veska-dictations.json", "veska-dictations.txt"}},
        {"nothing kept still exports the log",
         StorageOption::keepNothing,
         "exported 2 dictations, 0 recordings",
         {"veska-dictations.json", "veska-dictations.txt"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The log and the out folder start empty for each case, so the exact log line and the
        // count of one file belong to this export alone.
        log.clear();
        std::filesystem::remove_all(folder / "out");
        std::filesystem::create_directories(folder / "out");
        // The recordings stay on disk through all three cases; only this setting brings the audio
        // entries from two to none.
        store->updateSettings([&](AppSettings& settings) { settings.storage = c.storage; });
        const auto written = exportNow();
        ASSERT_TRUE(written.has_value());
        EXPECT_EQ(*written, folder / "out" / VeskaExport::suggestedFileName(kNow));
        EXPECT_EQ(log, std::vector<std::string>{c.line});

        // unzip -t checks the CRC of each entry and exits with 0 when they all match; its error
        // messages join the output for the failure text.
        const auto [testStatus, testOutput] = runCommand("unzip -t '" + written->string() + "' 2>&1");
        EXPECT_EQ(testStatus, 0) << testOutput;
        // -Z1 prints one entry name per line in archive order, so the comparison fixes the order
        // as well as the names.
        const auto [listStatus, listing] = runCommand("unzip -Z1 '" + written->string() + "'");
        std::string expected;
        for (const auto& name : c.names) {
            expected += name + "\n";
        }
        EXPECT_EQ(listing, expected);
        // Nothing but the archive is left in the folder.
        EXPECT_EQ(
            std::distance(std::filesystem::directory_iterator(folder / "out"), std::filesystem::directory_iterator()),
            1);
    }
}

TEST_F(DataExportTest, CancellingWritesNothingAndReportsNothingOnce) {
    std::vector<std::optional<std::filesystem::path>> outcomes;
    // Without a folder the export opens its save dialog, which panel() gives access to.
    exporter->exportData(std::nullopt, [&](std::optional<std::filesystem::path> path) { outcomes.push_back(path); });
    QFileDialog* dialog = exporter->panel();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_TRUE(dialog->testOption(QFileDialog::DontUseNativeDialog));
    dialog->reject();
    ASSERT_TRUE(runner.settle());
    // Outcomes are collected in a list so that a second call of the callback would show as a
    // second element.
    EXPECT_EQ(outcomes, std::vector<std::optional<std::filesystem::path>>{std::nullopt});
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(exporter->panel(), nullptr);

    // An export object destroyed while its dialog is open still reports, with nothing.
    outcomes.clear();
    exporter->exportData(std::nullopt, [&](std::optional<std::filesystem::path> path) { outcomes.push_back(path); });
    // Nothing is pumped after this, so the callback has to run within the destructor.
    exporter.reset();
    EXPECT_EQ(outcomes, std::vector<std::optional<std::filesystem::path>>{std::nullopt});
}

TEST_F(DataExportTest, WritingReplacesTheWholeFileOrFailsWithAReason) {
    const auto target = folder / "out" / "archive.zip";
    // 100000 old bytes against 5 new ones: writing over the old file without cutting it would
    // leave a tail of x and fail the comparison.
    std::ofstream(target) << std::string(100000, 'x');
    ASSERT_TRUE(DataExport::writeAtomically(target, "short").ok());
    std::ifstream in(target);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "short");

    // A regular file where the parent folder should be makes the path unusable for any user, even
    // root, whom missing permissions would not stop.
    std::ofstream(folder / "plain-file") << "x";
    const auto failed = DataExport::writeAtomically(folder / "plain-file" / "archive.zip", "bytes");
    ASSERT_FALSE(failed.ok());
    EXPECT_FALSE(failed.error().empty());
}

// The archive holds every dictated text: owner-only under the usual umask, also over an older open archive.
TEST_F(DataExportTest, TheArchiveIsOwnerOnlyWhateverTheUmask) {
    // With 022 a file created with mode 0666 comes out as 0644, readable by everyone. The mask
    // belongs to the whole process, so both results are kept in variables and it is restored
    // before an ASSERT can leave the test.
    const mode_t previousMask = ::umask(022);
    const auto fresh = folder / "out" / "fresh.zip";
    const auto replaced = folder / "out" / "replaced.zip";
    std::ofstream(replaced) << "older archive";
    // Mode 0644, which must not carry over to the archive that takes this file's place.
    std::filesystem::permissions(replaced, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                                               std::filesystem::perms::group_read |
                                               std::filesystem::perms::others_read);
    const bool freshWritten = DataExport::writeAtomically(fresh, "PK").ok();
    const bool replacedWritten = DataExport::writeAtomically(replaced, "PK").ok();
    ::umask(previousMask);
    ASSERT_TRUE(freshWritten);
    ASSERT_TRUE(replacedWritten);
    const auto ownerOnly = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;
    EXPECT_EQ(std::filesystem::status(fresh).permissions(), ownerOnly);
    EXPECT_EQ(std::filesystem::status(replaced).permissions(), ownerOnly);
}

}  // namespace
}  // namespace veska
