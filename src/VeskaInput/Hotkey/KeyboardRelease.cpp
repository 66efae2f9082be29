#include "VeskaInput/Hotkey/KeyboardRelease.h"

#include <asio/awaitable.hpp>

#include "VeskaCore/Transport/VeskaClock.h"
#include "VeskaInput/Platform/ShortcutKeys.h"

namespace veska {

Awaitable<KeyboardRelease::Outcome> KeyboardRelease::wait(ShortcutKeys& keys, VeskaClock& clock,
                                                          std::uint64_t everyMs) {
    if (!keys.down()) {
        co_return Outcome{};
    }
    const std::uint64_t startNs = clock.nowNanoseconds();
    const auto elapsedMs = [&clock, startNs] {
        const std::uint64_t now = clock.nowNanoseconds();
        return now > startNs ? (now - startNs) / 1'000'000 : 0;
    };
    for (;;) {
        co_await clock.sleep(everyMs * 1'000'000);
        if (!keys.down()) {
            break;
        }
        if (elapsedMs() >= limitMs) {
            co_return Outcome{elapsedMs(), false};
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
