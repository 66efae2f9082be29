#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "VeskaCore/Retention/RecordingStore.h"

namespace veska::testkit {

// A recording store in memory that logs every call, so tests can check what the controller kept. Saves and
// deletes can be made to fail (std::system_error) to show how a caller copes. Thread-safe; completes at once.
class MemoryRecordingStore final : public RecordingStore {
public:
    struct Call {
        std::string operation;  // "save" or "delete"
        RecordingID id;
        std::size_t sampleCount = 0;
        std::optional<RecordingMeta> meta;
    };
    enum class Outcome : std::uint8_t { succeed, fail };

    Awaitable<void> save(RecordingID id, std::vector<std::int16_t> audioSamples, RecordingMeta meta) override;
    Awaitable<std::vector<RecordingMeta>> list() override;
    Awaitable<void> deleteRecording(RecordingID id) override;
    Awaitable<std::size_t> deleteAll() override;
    Awaitable<std::optional<std::vector<std::int16_t>>> loadAudio(RecordingID id) override;
    Awaitable<std::optional<RecordingMeta>> loadMeta(RecordingID id) override;

    // A failed call is still logged, but changes nothing stored.
    void setSaveOutcome(Outcome outcome);
    void setDeleteOutcome(Outcome outcome);

    std::vector<Call> calls() const;
    std::vector<std::string> storedIds() const;

private:
    mutable std::mutex mutex_;
    Outcome saveOutcome_ = Outcome::succeed;
    Outcome deleteOutcome_ = Outcome::succeed;
    std::vector<Call> calls_;
    std::vector<std::pair<RecordingID, RecordingMeta>> stored_;
};

}  // namespace veska::testkit
