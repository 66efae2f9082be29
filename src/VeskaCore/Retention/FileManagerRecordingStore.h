#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include "VeskaCore/Retention/RecordingFolder.h"
#include "VeskaCore/Retention/RecordingStore.h"

namespace asio {
class any_io_executor;
}  // namespace asio

namespace veska {

class Actor;

// The recording store over one folder of files (see RecordingFolder for the layout), as an actor: the
// operations of one instance run one at a time on its own strand, and each runs to its end without
// suspending. Instances share nothing, so the take controller's store and the short-lived ones of delete-all
// and export may work on one folder at once.
//
// The file-system calls block the strand's thread: give the store an executor whose threads may block (a
// worker pool), not a loop that must stay responsive.
class FileManagerRecordingStore final : public RecordingStore {
public:
    // Creates the folder (0700, with missing parents) when nothing is there and sweeps what saves killed
    // before this process started left in it (RecordingFolder::removeLeftovers, whose lines go to `log`); a
    // failure is ignored and shows up in the operations. Never fails.
    FileManagerRecordingStore(std::filesystem::path directoryURL, const asio::any_io_executor& executor,
                              const RecordingFolder::LogLine& log = {});
    ~FileManagerRecordingStore() override;

    // $XDG_DATA_HOME/Veska/recordings ($HOME/.local/share/Veska/recordings by default), worked out anew on
    // each call; absent when the environment names no home folder.
    static std::optional<std::filesystem::path> defaultDirectoryURL();

    const std::filesystem::path& directoryURL() const { return folder_.directory(); }

    Awaitable<void> save(RecordingID id, std::vector<std::int16_t> audioSamples, RecordingMeta meta) override;
    Awaitable<std::vector<RecordingMeta>> list() override;
    Awaitable<void> deleteRecording(RecordingID id) override;
    Awaitable<std::size_t> deleteAll() override;
    Awaitable<std::optional<std::vector<std::int16_t>>> loadAudio(RecordingID id) override;
    Awaitable<std::optional<RecordingMeta>> loadMeta(RecordingID id) override;

private:
    RecordingFolder folder_;
    std::unique_ptr<Actor> actor_;
};

}  // namespace veska
