#pragma once

#include <cstddef>
#include <memory>

#include "VeskaCore/Retention/RetentionPolicy.h"
#include "VeskaCore/Runtime/Awaitable.h"

namespace veska {

class RecordingStore;
class VeskaTakeController;

// Deletes every saved recording while a take may still be running or waiting.
//
// The take's controller is given the retention that holds from now on first, so a take that began under a
// looser one keeps nothing when it ends (its text arriving then deletes what it would have saved). Then the
// store deletes everything. The store must be the very instance the controller saves through: its operations
// run one at a time, so a save the take started earlier completes before the deletion (and goes with it) or
// starts after it (and writes samples and metadata together); never a metadata file without its samples.
// The take's audio in memory is untouched, so a retry still sends it.
//
// Returns how many recordings were deleted, 0 when the store failed or there is none. Runs on the caller's
// executor; the controller and the store must outlive the operation.
struct RecordingPurge {
    static Awaitable<std::size_t> run(VeskaTakeController* controller, RetentionPolicy from,
                                      std::shared_ptr<RecordingStore> store);
};

}  // namespace veska
