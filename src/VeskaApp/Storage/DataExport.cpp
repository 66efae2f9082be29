/*
 * Turns a confirmed save dialog into a ZIP archive on disk. exportData() queues the dialog with
 * its callback in pending_ and opens it; the dialog's finished signal leads to finished(), which
 * takes the entry out again and either reports a cancel or gathers the data and spawns build() on
 * the main executor. build() is static and gets what it needs by value, so it uses no member of
 * the object that started it. A callback is owned by pending_ or by the running export, not both,
 * which is what keeps it to one call.
 */
#include "VeskaApp/Storage/DataExport.h"

#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QTimer>

#include <exception>

#include <asio/awaitable.hpp>

#include "VeskaCore/Runtime/Task.h"
#include "VeskaCore/Support/AtomicFile.h"
#include "VeskaUI/AppStore/AppStore.h"
#include "VeskaUiModel/Storage/VeskaExport.h"

namespace veska {

DataExport::DataExport(AppStore& store, asio::any_io_executor main, RecordingStoreFactory recordings, LogSink log,
                       std::chrono::milliseconds autoConfirmDelay, Clock now)
    : store_(store),
      main_(std::move(main)),
      recordings_(std::move(recordings)),
      log_(std::move(log)),
      autoConfirmDelay_(autoConfirmDelay),
      now_(std::move(now)) {}

DataExport::~DataExport() {
    std::list<Pending> pending = std::move(pending_);
    // The list was moved out first, so a callback that looks at this object finds no pending
    // entries. Disconnecting before the delete keeps finished() from running for a dialog that is
    // being torn down.
    for (Pending& entry : pending) {
        if (entry.dialog) {
            QObject::disconnect(entry.dialog, nullptr, nullptr, nullptr);
            delete entry.dialog.data();
        }
        if (entry.done) {
            entry.done(std::nullopt);
        }
    }
}

QFileDialog* DataExport::panel() const { return panel_.data(); }

void DataExport::exportData(std::optional<std::filesystem::path> autoSaveIn, Done done) {
    auto* dialog = new QFileDialog();
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setOption(QFileDialog::DontUseNativeDialog, true);
    dialog->setNameFilter("ZIP archive (*.zip)");
    dialog->setDefaultSuffix("zip");
    dialog->setDirectory(autoSaveIn ? QString::fromStdString(autoSaveIn->string()) : QDir::homePath());
    dialog->selectFile(QString::fromStdString(VeskaExport::suggestedFileName(now_())));
    pending_.push_back(Pending{dialog, std::move(done)});
    panel_ = dialog;
    // The dialog is also the context object, so the connection ends with it.
    QObject::connect(dialog, &QDialog::finished, dialog, [this, dialog](int result) { finished(dialog, result); });
    if (autoSaveIn) {
        QTimer::singleShot(autoConfirmDelay_, dialog, [this, dialog] {
            // The timer dies with the dialog, but a dialog already closed may still await
            // deletion, hence the visibility check. Comparing with panel_ means that only the
            // dialog opened last confirms itself.
            if (panel_ == dialog && dialog->isVisible()) {
                // Through the dialog's base, where confirming is public; the file dialog's own checks still run.
                static_cast<QDialog*>(dialog)->accept();
            }
        });
    }
    dialog->open();
    dialog->raise();
    dialog->activateWindow();
}

void DataExport::finished(QFileDialog* dialog, int result) {
    Done done;
    for (auto it = pending_.begin(); it != pending_.end(); ++it) {
        if (it->dialog == dialog) {
            // Taking the callback out and erasing the entry means the destructor cannot call it a
            // second time.
            done = std::move(it->done);
            pending_.erase(it);
            break;
        }
    }
    // Closing an older dialog leaves panel_ on the newer one; closing the newest clears it even if
    // an older one is still open.
    if (panel_ == dialog) {
        panel_.clear();
    }
    const QStringList chosen = dialog->selectedFiles();
    // This runs inside the dialog's own signal, so deletion has to wait for the event loop.
    dialog->deleteLater();
    if (result != QDialog::Accepted || chosen.isEmpty() || chosen.front().isEmpty()) {
        if (done) {
            done(std::nullopt);
        }
        return;
    }
    // What is exported is what the log and the option hold now, at the confirmation.
    std::vector<DictationEntry> entries = store_.log().entries();
    const StorageOption storage = store_.settings().storage;
    std::unique_ptr<RecordingStore> recordings;
    // The factory itself may be empty, and calling an empty std::function throws; a null store is
    // fine too, as build() then exports no recordings.
    if (storage == StorageOption::keepTextAndAudio && recordings_) {
        recordings = recordings_();
    }
    Task::spawn(main_, build(std::move(entries), storage, std::filesystem::path(chosen.front().toStdString()),
                             std::move(recordings), log_, now_, std::move(done)));
}

// The parameters are values because the coroutine can suspend and outlive the call that spawned
// it; references to the caller's locals would dangle.
Awaitable<void> DataExport::build(std::vector<DictationEntry> entries, StorageOption storage,
                                  std::filesystem::path target, std::unique_ptr<RecordingStore> recordings, LogSink log,
                                  Clock now, Done done) {
    std::vector<VeskaExport::Recording> exported;
    if (recordings) {
        std::vector<RecordingMeta> listed;
        try {
            listed = co_await recordings->list();
        } catch (const std::exception&) {
            // An unreadable folder exports no recordings; the line counts 0.
        }
        for (const RecordingMeta& meta : listed) {
            std::optional<std::vector<std::int16_t>> samples;
            // Each recording has its own try, so one that fails does not stop the rest: with 5
            // listed and 2 unreadable, 3 are exported and the log line says 3.
            try {
                samples = co_await recordings->loadAudio(meta.id);
            } catch (const std::exception&) {
            }
            if (samples) {
                exported.push_back(VeskaExport::Recording{meta.id.rawValue, meta.createdAt, std::move(*samples)});
            }
        }
    }
    // Every way out below calls this once, after its log line, so the line is already passed on
    // when the callback runs.
    const auto report = [&](std::optional<std::filesystem::path> path) {
        if (done) {
            done(std::move(path));
        }
    };
    // Nothing below suspends: the archive is built whole in memory and then written in one go.
    auto archive = VeskaExport::archive(entries, exported, storage, now());
    if (!archive) {
        log("export failed: " + archive.error().message);
        report(std::nullopt);
        co_return;
    }
    if (auto written = writeAtomically(target, archive.value()); !written) {
        log("export failed: " + written.error());
        report(std::nullopt);
        co_return;
    }
    log("exported " + std::to_string(entries.size()) + " dictations, " + std::to_string(exported.size()) +
        " recordings");
    report(target);
}

// Reduces the FileError to its message, the form build() puts after "export failed: ".
Result<Ok, std::string> DataExport::writeAtomically(const std::filesystem::path& target, std::string_view bytes) {
    // The archive holds every dictated text: 0600 whatever the umask, as the program's own files are.
    if (Result<Ok, FileError> written = AtomicFile::write(target, bytes, 0600); !written) {
        return fail(written.error().message);
    }
    return Ok{};
}

}  // namespace veska
