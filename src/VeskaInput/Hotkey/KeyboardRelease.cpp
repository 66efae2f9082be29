#include "VeskaInput/Hotkey/KeyboardRelease.h"

#include <memory>
#include <mutex>
#include <utility>

#include <asio/awaitable.hpp>
#include <asio/this_coro.hpp>

#include "VeskaCore/Runtime/CancelledError.h"
#include "VeskaCore/Runtime/OneShot.h"
#include "VeskaCore/Runtime/Task.h"
#include "VeskaCore/Transport/VeskaClock.h"
#include "VeskaInput/Platform/ShortcutKeys.h"

namespace veska {

namespace keyboard_release_detail {

// The two ends of one round of the race, the adapter's release (on its thread) and the deadline (on the
// waiter's executor): whichever comes first resumes the waiter, the other finds nothing to resume.
struct ReleaseRace {
    std::mutex mutex;
    OneShotResumer<bool> resumer;

    void end(bool released) {
        std::lock_guard lock(mutex);
        resumer.resume(released);
    }
};

Awaitable<void> raceDeadline(VeskaClock& clock, std::uint64_t nanoseconds, std::shared_ptr<ReleaseRace> race) {
    try {
        co_await clock.sleep(nanoseconds);
    } catch (const CancelledError&) {
        // The release came first.
        co_return;
    }
    race->end(false);
}

}  // namespace keyboard_release_detail

Awaitable<KeyboardRelease::Outcome> KeyboardRelease::wait(ShortcutKeys& keys, VeskaClock& clock,
                                                          std::uint64_t everyMs) {
    using keyboard_release_detail::ReleaseRace;
    if (!keys.down()) {
        co_return Outcome{};
    }
    const std::uint64_t startNs = clock.nowNanoseconds();
    const auto elapsedMs = [&clock, startNs] {
        const std::uint64_t now = clock.nowNanoseconds();
        return now > startNs ? (now - startNs) / 1'000'000 : 0;
    };
    const auto executor = co_await asio::this_coro::executor;
    bool heard = true;
    for (;;) {
        auto race = std::make_shared<ReleaseRace>();
        auto oneShot = makeOneShot<bool>();
        race->resumer = std::move(oneShot.second);
        std::function<void()> onRelease = [race] { race->end(true); };
        if (!keys.whenReleased(std::move(onRelease))) {
            heard = false;
            break;
        }
        const std::uint64_t spentMs = elapsedMs();
        const std::uint64_t leftNs = spentMs < limitMs ? (limitMs - spentMs) * 1'000'000 : 0;
        Task deadline = Task::spawn(executor, keyboard_release_detail::raceDeadline(clock, leftNs, race));
        std::optional<bool> released;
        try {
            released = co_await oneShot.first.wait();
        } catch (const CancelledError&) {
            deadline.cancel();
            throw;
        }
        deadline.cancel();
        // Asked after the event too: a key pressed again since (or a release heard before the caller's look)
        // keeps the wait going.
        if (!keys.down()) {
            break;
        }
        if (!released.value_or(false) || elapsedMs() >= limitMs) {
            co_return Outcome{elapsedMs(), false};
        }
    }
    if (!heard) {
        for (;;) {
            co_await clock.sleep(everyMs * 1'000'000);
            if (!keys.down()) {
                break;
            }
            if (elapsedMs() >= limitMs) {
                co_return Outcome{elapsedMs(), false};
            }
        }
    }
    // The release ends the grab at once, but the application learns it from its own event queue.
    co_await clock.sleep(settleMs * 1'000'000);
    co_return Outcome{elapsedMs(), true};
}

std::optional<std::string> KeyboardRelease::logLine(const Outcome& outcome) {
    if (outcome.waitedMs == 0 && outcome.released) {
        return std::nullopt;
    }
    return std::string("keys ") + (outcome.released ? "released" : "still down") + " after " +
           std::to_string(outcome.waitedMs) + " ms";
}

}  // namespace veska
