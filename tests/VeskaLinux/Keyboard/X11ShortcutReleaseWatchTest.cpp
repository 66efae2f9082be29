#include "VeskaLinux/Keyboard/X11ShortcutReleaseWatch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <asio/awaitable.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>

#include "TestSupport/DesktopSession.h"
#include "TestSupport/X11TestKeyboard.h"
#include "VeskaCore/Runtime/Task.h"
#include "VeskaCore/Transport/SystemVeskaClock.h"
#include "VeskaInput/Hotkey/KeyboardRelease.h"

namespace veska {
namespace {

// Which keys count as the shortcut's, against the server's real key state: the combination's key and both keys of
// each of its modifiers, nothing else; a cleared watch never reports keys down.
TEST(X11ShortcutReleaseWatchTest, ReportsOnlyTheShortcutsKeysAsDown) {
    if (!testkit::inDesktopSession()) {
        GTEST_SKIP() << "needs the private test desktop: run it through scripts/desktop-session.sh "
                        "(VESKA_DESKTOP_SESSION is not set)";
    }
    testkit::X11TestKeyboard keyboard;
    auto opened = X11ShortcutReleaseWatch::open();
    ASSERT_TRUE(opened) << opened.error();
    X11ShortcutReleaseWatch& keys = *opened.value();
    const HotkeyModifiers controlAlt = HotkeyModifiers::control | HotkeyModifiers::option;

    struct Case {
        const char* name;
        std::optional<HotkeyCode> key;
        HotkeyModifiers modifiers;
        std::vector<std::string> pressed;
        bool down;
    };
    const Case cases[] = {
        {"nothing pressed", HotkeyCode::space, controlAlt, {}, false},
        {"the combination's key alone", HotkeyCode::space, controlAlt, {"space"}, true},
        {"the right Control", HotkeyCode::space, controlAlt, {"Control_R"}, true},
        {"Alt", std::nullopt, controlAlt, {"Alt_L"}, true},
        {"a key outside the shortcut", HotkeyCode::space, controlAlt, {"k"}, false},
        {"Shift, not in the shortcut", std::nullopt, controlAlt, {"Shift_L"}, false},
        {"Shift, in the shortcut", std::nullopt, HotkeyModifiers::shift, {"Shift_R"}, true},
        {"space once the shortcut holds no key", std::nullopt, controlAlt, {"space"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        keys.watch(c.key, c.modifiers);
        for (const auto& key : c.pressed) {
            keyboard.press(key);
        }
        EXPECT_EQ(keys.down(), c.down);
        if (c.down) {
            keys.clear();
            EXPECT_FALSE(keys.down()) << "after clear()";
        }
        for (const auto& key : c.pressed) {
            keyboard.release(key);
        }
        keys.watch(c.key, c.modifiers);
        EXPECT_FALSE(keys.down()) << "after the release";
    }
}

Awaitable<void> waitForKeys(ShortcutKeys& keys, VeskaClock& clock, std::mutex& mutex, std::condition_variable& done,
                            std::optional<KeyboardRelease::Outcome>& out) {
    KeyboardRelease::Outcome outcome = co_await KeyboardRelease::wait(keys, clock);
    std::lock_guard lock(mutex);
    out = outcome;
    done.notify_all();
}

// A real release (the XTest key up of the combination's last key) is heard: the adapter calls a handler that
// waited for it, only once no watched key is down, and the wait for the keys ends on it, before its limit, as
// released.
TEST(X11ShortcutReleaseWatchTest, ARealReleaseEndsTheWaitForTheKeys) {
    if (!testkit::inDesktopSession()) {
        GTEST_SKIP() << "needs the private test desktop: run it through scripts/desktop-session.sh "
                        "(VESKA_DESKTOP_SESSION is not set)";
    }
    testkit::X11TestKeyboard keyboard;
    auto opened = X11ShortcutReleaseWatch::open();
    ASSERT_TRUE(opened) << opened.error();
    X11ShortcutReleaseWatch& keys = *opened.value();
    keys.watch(HotkeyCode::space, HotkeyModifiers::control | HotkeyModifiers::option);
    keyboard.press("Control_L");
    keyboard.press("space");
    ASSERT_TRUE(keys.down());

    std::mutex mutex;
    std::condition_variable done;
    int handlerCalls = 0;
    bool downWhenCalled = true;
    // Asked from the handler, on the listener's thread: a connection of its own.
    auto probeOpened = X11ShortcutReleaseWatch::open();
    ASSERT_TRUE(probeOpened) << probeOpened.error();
    X11ShortcutReleaseWatch& probe = *probeOpened.value();
    probe.watch(HotkeyCode::space, HotkeyModifiers::control | HotkeyModifiers::option);
    std::function<void()> handler = [&] {
        const bool stillDown = probe.down();
        std::lock_guard lock(mutex);
        ++handlerCalls;
        downWhenCalled = stillDown;
        done.notify_all();
    };
    ASSERT_TRUE(keys.whenReleased(handler));
    asio::io_context io;
    auto work = asio::make_work_guard(io);
    std::thread runner([&io] { io.run(); });
    SystemVeskaClock clock;
    std::optional<KeyboardRelease::Outcome> outcome;
    Task::spawn(io.get_executor(), waitForKeys(keys, clock, mutex, done, outcome));

    keyboard.release("space");
    keyboard.release("Control_L");
    {
        std::unique_lock lock(mutex);
        // A bound for a stuck run only, far beyond the limit.
        ASSERT_TRUE(
            done.wait_for(lock, std::chrono::seconds(10), [&] { return outcome.has_value() && handlerCalls > 0; }));
    }
    EXPECT_EQ(handlerCalls, 1);
    EXPECT_FALSE(downWhenCalled);
    EXPECT_TRUE(outcome->released);
    EXPECT_LT(outcome->waitedMs, KeyboardRelease::limitMs);
    work.reset();
    runner.join();
}

}  // namespace
}  // namespace veska
