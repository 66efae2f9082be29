#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "VeskaCore/Controller/ControllerFailure.h"
#include "VeskaCore/Controller/RetentionRule.h"
#include "VeskaCore/Retention/RecordingID.h"
#include "VeskaCore/Retention/RetentionPolicy.h"
#include "VeskaCore/Runtime/Awaitable.h"

namespace veska {

class RecordingStore;

// The take's recording: its samples in memory and what the store holds of them, kept or dropped as
// RetentionRule says. Lives on the controller's strand; not thread-safe. Store failures never end the take:
// they are reported and the samples stay in memory (a recording that could not be saved is never counted as
// saved, so a retry still sends it). Without a store nothing is saved or deleted.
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

    void append(std::span<const std::int16_t> samples);

    Awaitable<void> apply(RetentionRule::Event event);

private:
    enum class Mark : std::uint8_t { waiting, textArrived };

    Awaitable<void> save(Mark mark);
    Awaitable<void> deleteRecording(RecordingID id);

    const std::shared_ptr<RecordingStore> store_;
    RetentionPolicy policy_;
    const ControllerFailureReporter reporter_;
    std::optional<RecordingID> currentID_;
    std::chrono::system_clock::time_point takeStart_;
    std::vector<std::int16_t> samples_;
    // The id of a recording saved because its take was waiting, until it is saved again or deleted.
    std::optional<RecordingID> waitingID_;
};

}  // namespace veska
