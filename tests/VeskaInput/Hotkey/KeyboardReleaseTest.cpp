#include "VeskaInput/Hotkey/KeyboardRelease.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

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

// Keys whose adapter hears releases: down until the test lets them go (release()), which calls the waiting
// handlers as the adapter's thread would; `pressedAgain` makes the next question after a release answer "down".
class HeardShortcutKeys final : public ShortcutKeys {
public:
    void watch(std::optional<HotkeyCode>, HotkeyModifiers) override {}
    void clear() override {}
    bool down() override {
        ++queries;
        if (pressedAgain) {
            pressedAgain = false;
            return true;
        }
        return isDown;
    }
    bool whenReleased(std::function<void()> handler) override {
        handlers.push_back(std::move(handler));
        return true;
    }
    // `heard`: whether the adapter's event comes (false: the key is up but its event was missed).
    void release(bool heard) {
        isDown = false;
        if (heard) {
            for (auto& handler : std::exchange(handlers, {})) {
                handler();
            }
        }
    }

    bool isDown = true;
    bool pressedAgain = false;
    int queries = 0;
    std::vector<std::function<void()>> handlers;
};

// With an adapter that hears releases the wait ends on the event, not on a poll: the keys are asked once before
// and once after it, and once at the limit when no event came (a missed one is caught there). A key pressed
// again before the look after the event keeps the wait on the next event.
TEST(KeyboardReleaseTest, AReleaseHeardEndsTheWaitWithoutPolling) {
    struct Case {
        const char* name;
        // When the keys go up (none: never), whether their event is heard, and whether a key is pressed again
        // then (and let go unheard: only the look at the limit finds it up).
        std::optional<std::uint64_t> releaseAtMs;
        bool heard;
        bool pressedAgain;
        KeyboardRelease::Outcome expected;
        std::optional<std::string> line;
        int queries;
    };
    const Case cases[] = {
        {"released, heard", 37, true, false, {37 + KeyboardRelease::settleMs, true}, "keys released after 77 ms", 2},
        {"released, pressed again, released",
         37,
         true,
         true,
         {KeyboardRelease::limitMs + KeyboardRelease::settleMs, true},
         "keys released after 1040 ms",
         3},
        {"released, event missed",
         37,
         false,
         false,
         {KeyboardRelease::limitMs + KeyboardRelease::settleMs, true},
         "keys released after 1040 ms",
         2},
        {"held past the limit",
         std::nullopt,
         false,
         false,
         {KeyboardRelease::limitMs, false},
         "keys still down after 1000 ms",
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        asio::io_context io;
        VirtualVeskaClock clock;
        HeardShortcutKeys keys;
        std::optional<KeyboardRelease::Outcome> outcome;
        Task::spawn(io.get_executor(), waitInto(keys, clock, KeyboardRelease::pollMs, outcome));
        io.poll();
        ASSERT_EQ(keys.handlers.size(), 1U);
        bool released = false;
        for (int step = 0; step < 200 && !outcome; ++step) {
            if (c.releaseAtMs && !released) {
                clock.advance(*c.releaseAtMs * kNanosecondsPerMs);
                keys.pressedAgain = c.pressedAgain;
                keys.release(c.heard);
                released = true;
            } else {
                clock.advanceToNextDeadline();
            }
            io.restart();
            io.poll();
        }
        ASSERT_TRUE(outcome.has_value());
        EXPECT_EQ(*outcome, c.expected);
        EXPECT_EQ(clock.nowNanoseconds() / kNanosecondsPerMs, c.expected.waitedMs);
        EXPECT_EQ(KeyboardRelease::logLine(*outcome), c.line);
        EXPECT_EQ(keys.queries, c.queries);
        // Nothing of the wait is left behind: its deadline ended with it.
        EXPECT_EQ(clock.pendingSleepCount(), 0U);
    }
}

}  // namespace
}  // namespace veska
