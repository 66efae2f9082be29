/*
 * Runs RecordingPurge against a VeskaTakeController and the store it saves through, first in
 * memory, then over a folder of files. Each case brings a take to running or waiting, purges with
 * a retention policy, then lets the take finish and looks at what is stored. The purge empties the
 * store at once, but the take keeps its frames and can still get its text. Whether a recording is
 * stored after that follows the policy given to the purge.
 */
#include "VeskaApp/Storage/RecordingPurge.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "VeskaCore/Controller/ControllerTestSupport.h"
#include "VeskaCore/Retention/FileManagerRecordingStore.h"
#include "VeskaCore/Retention/RecordingFileNames.h"
#include "VeskaCore/Support/Url.h"

namespace veska {
namespace {

using testkit::ControllerHarness;

// The two service messages a take receives here: the ack once it is connected, and the final with
// the text after its audio was sent.
const std::string kPurgeAck = R"({"ev":"ack","format":"s16le","sample_rate":16000})";
const std::string kPurgeFinal = R"({"ev":"final","text":"hello"})";

// Five refused connections: the take waits, its recording saved as waiting.
void purgeReachWaiting(ControllerHarness& harness) {
    // The hook stays installed after this function returns, so connecting keeps failing until the
    // test clears it before its retry.
    harness.service->prepare = [](std::size_t, testkit::ScriptedTransport& transport) {
        transport.failConnectWith(
            std::make_exception_ptr(std::system_error(std::make_error_code(std::errc::connection_refused))));
    };
    harness.startTake(RecordingID("take-1"));
    harness.append(5 * VeskaTakeController::frameSamples);
    // The delays between attempts pass on the harness's clock, not in real time; these steps carry
    // the take through its remaining attempts.
    for (int i = 0; i < 4; ++i) {
        harness.advanceMs(1000);
    }
    ASSERT_TRUE(harness.state().is<TakeState::Waiting>());
}

// The recordings folder as the store sees it: each recording's metadata file and whether its samples are there.
struct FolderView {
    // Both sets hold file names without their extension, so the two files of take-1 each give
    // "take-1" and the sets can be compared directly.
    std::set<std::string> metadata;
    std::set<std::string> samples;
};

// Files with other extensions are ignored. A folder that does not exist makes directory_iterator
// throw.
FolderView readFolder(const std::filesystem::path& folder) {
    FolderView view;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const auto name = entry.path().filename().string();
        const auto stem = entry.path().stem().string();
        // extension() includes the dot, while the constants are joined to one here.
        if (entry.path().extension() == "." + std::string(RecordingFileNames::metadataExtension)) {
            view.metadata.insert(stem);
        } else if (entry.path().extension() == "." + std::string(RecordingFileNames::samplesExtension)) {
            view.samples.insert(stem);
        }
    }
    return view;
}

// Delete-all while a take is running or waiting, against the controller and the very store it saves through,
// in memory and on disk.
TEST(RecordingPurgeTest, ATakeOutlivingDeleteAllKeepsItsAudioInMemoryAndNothingOnDiskUnlessItsRetentionSays) {
    enum class Take { running, waiting };
    struct Case {
        const char* name;
        Take take;
        RetentionPolicy before;
        RetentionPolicy after;
        // The count the purge should return: 1 for a waiting take, whose recording is already
        // saved, and 0 for a running one, which has saved nothing yet.
        std::size_t deleted;
        bool keptWithText;  // the take's recording is there, samples and metadata, after its text came
    };
    const std::vector<Case> cases = {
        {"running take, stricter option", Take::running, RetentionPolicy::untilDeleted, RetentionPolicy::untilText, 0,
         false},
        {"waiting take, stricter option", Take::waiting, RetentionPolicy::untilDeleted, RetentionPolicy::untilText, 1,
         false},
        {"waiting take, option unchanged", Take::waiting, RetentionPolicy::untilDeleted, RetentionPolicy::untilDeleted,
         1, true},
        {"waiting take, text only all along", Take::waiting, RetentionPolicy::untilText, RetentionPolicy::untilText, 1,
         false},
    };
    for (const bool onDisk : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (onDisk ? ", on disk" : ", in memory"));
            ControllerHarness harness(c.before);
            const auto folder = std::filesystem::temp_directory_path() / ("veska-purge-" + std::to_string(::getpid()));
            std::filesystem::remove_all(folder);
            std::shared_ptr<RecordingStore> store = harness.store;
            if (onDisk) {
                // The harness's controller gives way to one over a folder of files.
                store = std::make_shared<FileManagerRecordingStore>(folder, harness.io.get_executor());
                auto transports = harness.service;
                // Shares the harness's transports, clock and random source, so startTake,
                // serverSends and the other helpers work on this controller as well. Only the
                // store differs.
                harness.controller = std::make_unique<VeskaTakeController>(
                    harness.io.get_executor(), *Url::parse("https://dictation.test"), "veska-test/1",
                    [transports] { return transports->makeTransport(); }, harness.clock, harness.rng, store, c.before,
                    VeskaTakeController::ParaRequest::notRequested);
                harness.settle();
            }

            // Frames appended to the take, which is also how many the last connection must have
            // carried by the end.
            std::size_t sent = 0;
            if (c.take == Take::waiting) {
                purgeReachWaiting(harness);
                sent = 5;
            } else {
                harness.startTake(RecordingID("take-1"));
                harness.serverSends(kPurgeAck);
                harness.append(3 * VeskaTakeController::frameSamples);
                sent = 3;
            }

            const std::size_t deleted = harness.get(RecordingPurge::run(harness.controller.get(), c.after, store));
            EXPECT_EQ(deleted, c.deleted);
            if (onDisk) {
                // Checked before the take moves on, since a later save may rightly put a recording
                // back.
                EXPECT_TRUE(readFolder(folder).metadata.empty());
            } else {
                EXPECT_TRUE(harness.store->storedIds().empty());
            }

            if (c.take == Take::waiting) {
                // The audio is still in memory: the retry sends every frame again.
                harness.service->prepare = nullptr;
                // With the refusing hook gone this attempt can connect. The 2000 ms that follow
                // leave time for the frames to go out before they are counted.
                harness.run(harness.controller->retry());
                harness.serverSends(kPurgeAck);
                harness.advanceMs(2000);
            } else {
                harness.stop();
                harness.advanceMs(100);
            }
            // last() is the newest transport. For a waiting take it must carry all 5 frames
            // although the purge removed the saved recording; for a running take, 3.
            EXPECT_EQ(harness.service->last()->sentFrameSeqs().size(), sent);
            harness.serverSends(kPurgeFinal);
            harness.advanceMs(100);

            if (onDisk) {
                const FolderView view = readFolder(folder);
                // Never metadata without its samples.
                EXPECT_EQ(view.metadata, view.samples);
                // With untilDeleted after the purge, take-1 is back on disk once its text came;
                // with untilText it is not.
                EXPECT_EQ(view.metadata.count("take-1") == 1, c.keptWithText);
            } else {
                const auto stored = harness.store->storedIds();
                EXPECT_EQ(stored.size() == 1, c.keptWithText);
                // The final contents would not show a save without audio that was deleted again,
                // so the calls themselves are searched.
                for (const auto& call : harness.store->calls()) {
                    if (call.operation == "save") {
                        EXPECT_GT(call.sampleCount, 0U);
                    }
                }
            }
            if (onDisk) {
                // Ends the controller before its folder is removed, as a write still under way
                // could put files back.
                harness.run(harness.controller->shutdown());
            }
            std::filesystem::remove_all(folder);
        }
    }
}

TEST(RecordingPurgeTest, WithoutAStoreNothingIsDeleted) {
    ControllerHarness harness(RetentionPolicy::untilDeleted);
    // A null store is accepted: the count is 0, and the controller still changes from untilDeleted
    // to the policy passed in.
    EXPECT_EQ(harness.get(RecordingPurge::run(harness.controller.get(), RetentionPolicy::untilText, nullptr)), 0U);
    EXPECT_EQ(harness.get(harness.controller->retentionPolicy()), RetentionPolicy::untilText);
}

}  // namespace
}  // namespace veska
