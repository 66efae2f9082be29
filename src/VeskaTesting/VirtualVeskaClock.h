#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

#include "VeskaCore/Transport/VeskaClock.h"

namespace veska {

// A clock for tests in which sleeps really suspend until the test moves time past their deadline, so a test
// decides exactly which timers have fired (unlike DeterministicVeskaClock, whose sleep jumps time forward).
// advance() wakes every sleeper that came due, earliest deadline first, ties in the order they began; each
// resumes on its own executor. Sleeps throw CancelledError when the sleeping task is cancelled. Thread-safe;
// the clock must outlive the tasks that sleep on it.
class VirtualVeskaClock final : public VeskaClock {
public:
    explicit VirtualVeskaClock(std::uint64_t startNanoseconds = 0) : now_(startNanoseconds) {}

    std::uint64_t nowNanoseconds() const override;
    Awaitable<void> sleep(std::uint64_t nanoseconds) override;

    // Moves time forward (saturating) and wakes the sleepers that came due.
    void advance(std::uint64_t nanoseconds);
    // Moves time to the earliest pending deadline, if any, and wakes what is due; returns whether it did.
    bool advanceToNextDeadline();
    std::size_t pendingSleepCount() const;
    std::optional<std::uint64_t> nextDeadline() const;

private:
    using Key = std::pair<std::uint64_t, std::uint64_t>;  // deadline, order of arrival

    void wakeDue(std::unique_lock<std::mutex>& lock);
    void cancelSleeper(Key key);

    mutable std::mutex mutex_;
    std::uint64_t now_;
    std::uint64_t arrivals_ = 0;
    std::map<Key, std::function<void(bool)>> sleepers_;
};

}  // namespace veska
