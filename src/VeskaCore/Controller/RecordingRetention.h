#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "VeskaCore/Controller/ControllerFailure.h"
#include "VeskaCore/Controller/RetentionRule.h"
#include "VeskaCore/Model/AudioFrame.h"
#include "VeskaCore/Retention/RecordingID.h"
#include "VeskaCore/Retention/RetentionPolicy.h"
#include "VeskaCore/Runtime/Awaitable.h"

namespace veska {

class RecordingStore;

// The take's recording: what the store holds of it, kept or dropped as RetentionRule says. Lives on the
// controller's strand; not thread-safe. The samples themselves are the take's buffered frames, passed in when
// a save needs them, so a take's audio is held once; only a policy that keeps audio with its text takes a copy,
// when the final text is about to clear the frames, until that save is done. Store failures never end the
// take: they are reported and the frames stay buffered (a recording that could not be saved is never counted
// as saved, so a retry still sends it). Without a store nothing is saved or deleted.
class RecordingRetention {
public:
    RecordingRetention(std::shared_ptr<RecordingStore> store, RetentionPolicy policy,
                       ControllerFailureReporter reporter);

    RetentionPolicy policy() const { return policy_; }
    void setPolicy(RetentionPolicy policy) { policy_ = policy; }

    // A new take named `id`. Returns the recording of the previous take that is to be deleted with it (saved
    // as waiting and not kept by the policy); delete it with dropReplaced() once the new take is under way.
    std::optional<RecordingID> beginTake(RecordingID id);
    Awaitable<void> dropReplaced(RecordingID replaced);

    // The final text is about to arrive and clear `frames`: keeps their samples when the policy will save them
    // with the text.
    void holdForText(const std::vector<AudioFrame>& frames);
    // The final text was handled: what holdForText() kept and no save took is let go.
    void releaseHeld();
    // Samples of the take are still held here: kept by holdForText(), or on their way to the store.
    bool holdsAudio() const { return !heldForText_.empty() || savesUnderWay_ > 0; }

    // What apply() did to the disk: a save it made (and whether it worked), or no save at all (a delete, or
    // nothing to do, or no store).
    enum class Written : std::uint8_t { nothing, saved, notSaved };

    // `frames` are the take's buffered frames now: the recording when the action saves it.
    Awaitable<Written> apply(RetentionRule::Event event, const std::vector<AudioFrame>& frames);

private:
    enum class Mark : std::uint8_t { waiting, textArrived };

    Awaitable<Written> save(Mark mark, std::vector<std::int16_t> samples);
    Awaitable<void> deleteRecording(RecordingID id);

    const std::shared_ptr<RecordingStore> store_;
    RetentionPolicy policy_;
    const ControllerFailureReporter reporter_;
    std::optional<RecordingID> currentID_;
    std::chrono::system_clock::time_point takeStart_;
    // Only between holdForText() and the save with text.
    std::vector<std::int16_t> heldForText_;
    std::uint32_t savesUnderWay_ = 0;
    // The id of a recording saved because its take was waiting, until it is saved again or deleted.
    std::optional<RecordingID> waitingID_;
};

}  // namespace veska
