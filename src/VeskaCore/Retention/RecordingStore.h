#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "VeskaCore/Retention/RecordingMeta.h"
#include "VeskaCore/Runtime/Awaitable.h"

namespace veska {

// Where a take's audio lives while it waits for its text, and for good when the user keeps audio.
//
// Every operation is asynchronous and reports failure by throwing std::system_error (file-system failures,
// an id that cannot name a file, an undecodable metadata file in loadMeta). Arguments are taken by value, so
// the caller may change its own copies while an operation is in flight. The store must outlive the
// operations it has started.
class RecordingStore {
public:
    virtual ~RecordingStore() = default;

    // Replaces both files of `id`: the samples first, then the metadata (`meta.id` stored unchanged).
    virtual Awaitable<void> save(RecordingID id, std::vector<std::int16_t> audioSamples, RecordingMeta meta) = 0;
    // Every recording with a decodable metadata file, oldest first; bad files are skipped.
    virtual Awaitable<std::vector<RecordingMeta>> list() = 0;
    // Removes the recording's files where they exist; never fails.
    virtual Awaitable<void> deleteRecording(RecordingID id) = 0;
    // Removes every listed recording and returns how many were listed.
    virtual Awaitable<std::size_t> deleteAll() = 0;
    // Absent when the recording has no samples file.
    virtual Awaitable<std::optional<std::vector<std::int16_t>>> loadAudio(RecordingID id) = 0;
    // Absent when the recording has no metadata file.
    virtual Awaitable<std::optional<RecordingMeta>> loadMeta(RecordingID id) = 0;
};

}  // namespace veska
