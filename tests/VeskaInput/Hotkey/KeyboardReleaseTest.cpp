#include "VeskaInput/Hotkey/KeyboardRelease.h"

#include <gtest/gtest.h>

#include <optional>

#include <asio/awaitable.hpp>
#include <asio/io_context.hpp>

#include "VeskaCore/Runtime/Task.h"
#include "VeskaInput/Platform/ShortcutKeys.h"
#include "VeskaTesting/VirtualVeskaClock.h"

namespace veska {
namespace {

constexpr std::uint64_t kNanosecondsPerMs = 1'000'000;

// Keys that are down for the first `downQueries` questions, then up (never up when negative).
class ScriptedShortcutKeys final : public ShortcutKeys {
public:
    void watch(std::optional<HotkeyCode>, HotkeyModifiers) override {}
    void clear() override {}
    bool down() override {
        ++queries;
        return downQueries < 0 || queries <= downQueries;
    }

    int downQueries = 0;
    int queries = 0;
};

Awaitable<void> waitInto(ShortcutKeys& keys, VeskaClock& clock, std::uint64_t everyMs,
                         std::optional<KeyboardRelease::Outcome>& out) {
    out = co_await KeyboardRelease::wait(keys, clock, everyMs);
}

// The wait's three ends: free at once (no sleep at all), released after a while (then the settle time), and
// still down at the limit (given up on, so the final is not held back longer).
TEST(KeyboardReleaseTest, WaitsForTheReleaseAtMostTheLimit) {
    struct Case {
        const char* name;
        int downQueries;
        std::uint64_t everyMs;
        KeyboardRelease::Outcome expected;
        std::optional<std::string> line;
        // How often the keys were asked: each question is a round trip to the display server.
        int queries;
    };
    const Case cases[] = {
        {"free", 0, KeyboardRelease::pollMs, {0, true}, std::nullopt, 1},
        // Down at the first look and at the next four polls: up at the fifth poll (50 ms), then the settle.
        {"released",
         5,
         KeyboardRelease::pollMs,
         {50 + KeyboardRelease::settleMs, true},
         "keys released after 90 ms",
         6},
        {"held past the limit",
         -1,
         KeyboardRelease::pollMs,
         {KeyboardRelease::limitMs, false},
         "keys still down after 1000 ms",
         101},
        {"released, polled slowly", 3, 50, {150 + KeyboardRelease::settleMs, true}, "keys released after 190 ms", 4},
        {"held past the limit, polled slowly",
         -1,
         50,
         {KeyboardRelease::limitMs, false},
         "keys still down after 1000 ms",
         21},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        asio::io_context io;
        VirtualVeskaClock clock;
        ScriptedShortcutKeys keys;
        keys.downQueries = c.downQueries;
        std::optional<KeyboardRelease::Outcome> outcome;
        Task::spawn(io.get_executor(), waitInto(keys, clock, c.everyMs, outcome));
        io.poll();
        for (int step = 0; step < 200 && !outcome; ++step) {
            clock.advanceToNextDeadline();
            io.restart();
            io.poll();
        }
        ASSERT_TRUE(outcome.has_value());
        EXPECT_EQ(*outcome, c.expected);
        EXPECT_EQ(clock.nowNanoseconds() / kNanosecondsPerMs, c.expected.waitedMs);
        EXPECT_EQ(KeyboardRelease::logLine(*outcome), c.line);
        EXPECT_EQ(keys.queries, c.queries);
    }
}

}  // namespace
}  // namespace veska
