#pragma once

#include <QPointer>

#include <chrono>
#include <filesystem>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <asio/any_io_executor.hpp>

#include "VeskaCore/Retention/RecordingStore.h"
#include "VeskaCore/Retention/StorageOption.h"
#include "VeskaCore/Runtime/Awaitable.h"
#include "VeskaCore/Support/Result.h"
#include "VeskaUiModel/Dictation/DictationEntry.h"

class QFileDialog;

namespace veska {

class AppStore;

// Saves everything kept about the user's dictations as one ZIP archive: a save dialog (the toolkit's own, not the
// desktop's, so it behaves the same everywhere and can be driven in tests) suggests a dated name; once the user
// confirms, the log, the storage option and (when audio is kept) every saved recording are read, the archive is
// built and written in one piece under the chosen name (a crash or a full disk leaves the old file or none,
// never half an archive), and one line is logged: "exported N dictations, M recordings" or
// "export failed: REASON". Recordings whose samples cannot be read are left out.
//
// Thread: GUI thread (the main executor). The store is read only when the dialog is confirmed. The recording
// store each export opens is its own; building and writing the archive block the GUI thread for their duration.
// `done`, when given, is called exactly once on the GUI thread: with the archive's path after a successful write,
// and with nothing when the user cancels, when writing fails, or when the export object is destroyed first.
class DataExport {
public:
    using Done = std::function<void(std::optional<std::filesystem::path>)>;
    using LogSink = std::function<void(const std::string&)>;
    // The store of saved recordings, opened anew for each export; null when there is no recordings folder.
    using RecordingStoreFactory = std::function<std::unique_ptr<RecordingStore>()>;
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    static constexpr std::chrono::milliseconds defaultAutoConfirmDelay{3000};

    DataExport(AppStore& store, asio::any_io_executor main, RecordingStoreFactory recordings, LogSink log,
               std::chrono::milliseconds autoConfirmDelay = defaultAutoConfirmDelay,
               Clock now = &std::chrono::system_clock::now);
    ~DataExport();
    DataExport(const DataExport&) = delete;
    DataExport& operator=(const DataExport&) = delete;

    // Opens the save dialog and returns at once. With `autoSaveIn` the dialog opens in that folder and confirms
    // itself after the auto-confirm delay, as a click on Save would.
    void exportData(std::optional<std::filesystem::path> autoSaveIn = std::nullopt, Done done = {});

    // The dialog opened last, while it is open.
    QFileDialog* panel() const;

    // Writes the bytes to a temporary file beside the target, flushes it to disk and then renames it over the
    // target, mode 0600 whatever the umask (the archive holds every dictated text). The reason on failure.
    static Result<Ok, std::string> writeAtomically(const std::filesystem::path& target, std::string_view bytes);

private:
    struct Pending {
        QPointer<QFileDialog> dialog;
        Done done;
    };

    void finished(QFileDialog* dialog, int result);
    static Awaitable<void> build(std::vector<DictationEntry> entries, StorageOption storage,
                                 std::filesystem::path target, std::unique_ptr<RecordingStore> recordings, LogSink log,
                                 Clock now, Done done);

    AppStore& store_;
    asio::any_io_executor main_;
    RecordingStoreFactory recordings_;
    LogSink log_;
    std::chrono::milliseconds autoConfirmDelay_;
    Clock now_;
    std::list<Pending> pending_;
    QPointer<QFileDialog> panel_;
};

}  // namespace veska
