#include "VeskaCore/Retention/FileManagerRecordingStore.h"

#include <utility>

#include "VeskaCore/Runtime/Actor.h"
#include "VeskaCore/Support/AtomicFile.h"
#include "VeskaCore/Support/XdgFolders.h"

namespace veska {
namespace {

// The folder's calls never suspend, so each operation is one uninterrupted step on the actor.

Awaitable<void> saveIn(const RecordingFolder* folder, RecordingID id, std::vector<std::int16_t> audioSamples,
                       RecordingMeta meta) {
    folder->save(id, audioSamples, meta);
    co_return;
}

Awaitable<std::vector<RecordingMeta>> listIn(const RecordingFolder* folder) { co_return folder->list(); }

Awaitable<void> removeIn(const RecordingFolder* folder, RecordingID id) {
    folder->remove(id);
    co_return;
}

Awaitable<std::size_t> removeAllIn(const RecordingFolder* folder) { co_return folder->removeAll(); }

Awaitable<std::optional<std::vector<std::int16_t>>> loadAudioIn(const RecordingFolder* folder, RecordingID id) {
    co_return folder->loadAudio(id);
}

Awaitable<std::optional<RecordingMeta>> loadMetaIn(const RecordingFolder* folder, RecordingID id) {
    co_return folder->loadMeta(id);
}

}  // namespace

FileManagerRecordingStore::FileManagerRecordingStore(std::filesystem::path directoryURL,
                                                     const asio::any_io_executor& executor,
                                                     const RecordingFolder::LogLine& log)
    : folder_(std::move(directoryURL)), actor_(std::make_unique<Actor>(executor)) {
    try {
        folder_.create();
    } catch (const std::system_error&) {
        // The operations meet the same fault and report it; making the store never fails.
    }
    // Before any operation of this instance: what a killed save of an earlier run left holds dictated audio.
    folder_.removeLeftovers(AtomicFile::processStart(), log);
    // Linux has no per-folder exclude-from-backup mark; backup tools follow their own exclude lists.
}

FileManagerRecordingStore::~FileManagerRecordingStore() = default;

std::optional<std::filesystem::path> FileManagerRecordingStore::defaultDirectoryURL() {
    std::optional<std::filesystem::path> veska = XdgFolders::veska(XdgFolder::data);
    if (!veska) {
        return std::nullopt;
    }
    return *veska / "recordings";
}

Awaitable<void> FileManagerRecordingStore::save(RecordingID id, std::vector<std::int16_t> audioSamples,
                                                RecordingMeta meta) {
    return actor_->run(saveIn(&folder_, std::move(id), std::move(audioSamples), std::move(meta)));
}

Awaitable<std::vector<RecordingMeta>> FileManagerRecordingStore::list() { return actor_->run(listIn(&folder_)); }

Awaitable<void> FileManagerRecordingStore::deleteRecording(RecordingID id) {
    return actor_->run(removeIn(&folder_, std::move(id)));
}

Awaitable<std::size_t> FileManagerRecordingStore::deleteAll() { return actor_->run(removeAllIn(&folder_)); }

Awaitable<std::optional<std::vector<std::int16_t>>> FileManagerRecordingStore::loadAudio(RecordingID id) {
    return actor_->run(loadAudioIn(&folder_, std::move(id)));
}

Awaitable<std::optional<RecordingMeta>> FileManagerRecordingStore::loadMeta(RecordingID id) {
    return actor_->run(loadMetaIn(&folder_, std::move(id)));
}

}  // namespace veska
