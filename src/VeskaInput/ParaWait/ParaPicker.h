#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "VeskaCore/Model/ParaResult.h"
#include "VeskaCore/Runtime/Awaitable.h"
#include "VeskaInput/ParaWait/ParaPick.h"
#include "VeskaInput/ParaWait/ParaTarget.h"
#include "VeskaInput/ParaWait/ParaWaiter.h"

namespace veska {

class VeskaClock;

// Owns the paragraph waiter of the take coordinator and picks the text to insert: the paragraph text when it
// came within the shared budget (ParaWait::waitMs counted from the final text's arrival), the final text
// otherwise. Several picks of one take may wait at once; one delivery wakes them all.
//
// Thread-safe: the take's coordinator calls takeStarted(), final() and ended() on its thread while a pick waits
// on the insertion's (the accessibility thread); a pick resumes on its own executor.
class ParaPicker {
public:
    using NowMs = std::function<std::uint64_t()>;

    // The system's monotonic clock.
    ParaPicker();
    // The given clock's time and sleep; the clock must outlive the picker and its pending timeouts.
    explicit ParaPicker(VeskaClock& clock);
    ParaPicker(NowMs nowMs, ParaSleep sleep);

    // A take starts: forgets the final time and resets the waiter.
    void takeStarted();
    // The final text arrived; `awaited`: the take engine still awaits the paragraph result.
    void final(bool awaited);
    // The take's paragraph outcome.
    void ended(ParaResult result);

    // Target flat: the final text at once, without looking at the waiter. Target paragraphs: waits what is
    // left of the budget (no wait when no final time is recorded) and chooses. Throws CancelledError when the
    // awaiting task is cancelled.
    Awaitable<ParaPick> pick(ParaTarget target, std::string finalText,
                             std::vector<std::vector<std::int64_t>> uncertain);

    const ParaWaiter& waiter() const { return *waiter_; }
    std::optional<std::uint64_t> finalAtMs() const;

private:
    std::unique_ptr<ParaWaiter> waiter_;
    mutable std::mutex mutex_;
    // Guarded by mutex_.
    std::optional<std::uint64_t> finalAtMs_;
    NowMs nowMs_;
    ParaSleep sleep_;
};

}  // namespace veska
