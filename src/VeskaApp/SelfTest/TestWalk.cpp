// The recorded walk of the test driver: after the final text it checks the highlighted unsure words in the
// bubble and in the dictation log, walks the storage options in the settings window and exports the data.

#include <system_error>

#include "VeskaApp/SelfTest/TestDriver.h"
#include "VeskaCore/Support/AtomicFile.h"
#include "VeskaUI/AppStore/AppStore.h"
#include "VeskaUI/Bubble/BubbleStore.h"
#include "VeskaUI/Settings/SettingsModel.h"
#include "VeskaUiModel/Storage/StorageChange.h"
#include "VeskaUiModel/Uncertain/UncertainText.h"

namespace veska {

void TestDriver::showCaption() { shell_.showCaption(std::string(captionText)); }

// Entry to a chain of timed stages: bubble, log, storage, export. Each stage schedules the next
// only after its own checks pass, so a failed check stops the walk through end(4), and only the
// export reaches end(0).
void TestDriver::videoWalk(const std::string& final) {
    if (finished_) {
        return;
    }
    BubbleStore& bubble = shell_.bubble();
    if (!bubble.state().is<BubbleState::Final>()) {
        log("CHECK FAILED: bubble is not showing the final");
        end(4);
        return;
    }
    std::size_t unsure = 0;
    for (const UncertainSegment& segment : bubble.finalSegments()) {
        // Counts highlighted runs, not words: segments marked certain, unsure, certain, unsure
        // give 2.
        unsure += segment.uncertain ? 1 : 0;
    }
    if (unsure == 0) {
        log("CHECK FAILED: the final has no unsure word (does the mock send uncertain?)");
        end(4);
        return;
    }
    log("HIGHLIGHT_OK (" + std::to_string(unsure) + " unsure runs in the bubble)");
    snap("v1-final");
    after(4, [this, final] { videoLogStage(final); });
}

void TestDriver::videoLogStage(const std::string& final) {
    if (finished_) {
        return;
    }
    const auto& entries = shell_.store().log().entries();
    bool underlined = false;
    // Only the entry at the front counts, and its text must equal the final exactly; a match
    // further back leaves underlined false.
    if (!entries.empty() && entries.front().text == final) {
        // The runs are rebuilt from what the entry itself stored, so this tests that the log kept
        // the marks, independently of the bubble's segments.
        for (const UncertainSegment& segment :
             UncertainText::segments(entries.front().text, entries.front().uncertain)) {
            underlined = underlined || segment.uncertain;
        }
    }
    if (!underlined) {
        log("CHECK FAILED: the log entry has no underline");
        end(4);
        return;
    }
    // Reading the front entry needs no further check, as underlined can be true only when the log
    // has one.
    log("LOG_HIGHLIGHT_OK (" + std::to_string(entries.front().uncertainCount) + " uncertain)");
    shell_.showLog();
    after(4, [this] { videoStorage(); });
}

// All delays below count from this call, not from one another, so the order of the steps rests on
// 1.5 < 4 < 7 < 11 < 14. They are queued up front, which is why the later ones look at finished_
// again.
void TestDriver::videoStorage() {
    if (finished_) {
        return;
    }
    shell_.showSettings();
    AppStore& store = shell_.store();
    after(1.5, [&store] { store.setSettingsScrollTarget(std::string(SettingsModel::privacyAnchor)); });
    after(4, [this, &store] {
        if (finished_) {
            return;
        }
        store.pickStorage(StorageOption::keepTextAndAudio);
        // Both halves matter: the new option must be in force and no question may be left open.
        if (store.settings().storage == StorageOption::keepTextAndAudio && !store.pendingStorage()) {
            log("STORAGE text+audio");
        } else {
            log("CHECK FAILED: a looser option did not apply at once");
            end(4);
        }
    });
    after(7, [this, &store] {
        if (finished_) {
            return;
        }
        store.pickStorage(StorageOption::keepTextOnly);
        const auto& pending = store.pendingStorage();
        const auto* confirm = pending ? pending->as<StorageChange::Confirm>() : nullptr;
        // While the question is open the old option must still apply; the confirm step depends on
        // this pending change.
        if (confirm && confirm->to == StorageOption::keepTextOnly &&
            store.settings().storage == StorageOption::keepTextAndAudio) {
            log("CONFIRM_SHOWN");
        } else {
            log("CHECK FAILED: a stricter option did not ask first");
            end(4);
        }
    });
    after(11, [this, &store] {
        if (finished_) {
            return;
        }
        store.confirmStorage();
        // Switching to text only must leave the dictated text in the log.
        if (store.settings().storage == StorageOption::keepTextOnly && !store.log().entries().empty()) {
            log("STORAGE_OK text only");
        } else {
            log("CHECK FAILED: confirm did not switch to text only, or cleared the log");
            end(4);
        }
    });
    after(14, [this] { videoExport(); });
}

void TestDriver::videoExport() {
    if (finished_) {
        return;
    }
    const auto named = shell_.environment("VESKA_TEST_EXPORT_DIR");
    const std::filesystem::path folder = named ? std::filesystem::path(*named) : shell_.temporaryFolder();
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    log("EXPORT panel");
    // The export may answer after the driver is gone, so the callback tests this flag before it
    // touches any member, finished_ included.
    std::weak_ptr<bool> alive = alive_;
    shell_.exportData(folder, [this, alive](std::optional<std::filesystem::path> written) {
        auto still = alive.lock();
        if (!still || !*still || finished_) {
            return;
        }
        const auto bytes = written ? AtomicFile::read(*written) : std::nullopt;
        // A zip with at least one entry starts with these four bytes. No path, an unreadable file
        // and a file of 3 bytes all fail here, so written is set below.
        if (!bytes || bytes->size() < 4 || bytes->compare(0, 4, "PK\x03\x04", 4) != 0) {
            log("CHECK FAILED: no zip was written");
            end(4);
            return;
        }
        log("EXPORT_OK (" + std::to_string(bytes->size()) + " bytes, " + written->filename().string() + ")");
        after(3, [this] { end(0); });
    });
}

}  // namespace veska
