#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "VeskaCore/Runtime/Awaitable.h"
#include "VeskaCore/Runtime/OneShot.h"

struct _AtspiAccessible;

namespace veska {

// The one thread on which this process talks to the accessibility bus. libatspi keeps process-wide state and is
// not thread-safe, and Qt's GUI thread runs GLib's default main context, so every AT-SPI call of the process runs
// here, on a private GLib main context that libatspi is told to use. Work is queued from any thread and runs in
// order; its result reaches the caller's own executor through call(), so the GUI thread never blocks on another
// application. Each bus call is bounded by a short timeout, so a hung application delays only this queue.
//
// One instance per process, made on first use and kept until the process ends (libatspi cannot be set up twice).
// libatspi is set up only when the accessibility bus answers (X11AccessibilityBusProbe, on this thread first).
class AtspiThread {
public:
    // The process's instance; starts the thread and connects to the accessibility bus on first use. Any thread.
    static AtspiThread& instance();

    AtspiThread(const AtspiThread&) = delete;
    AtspiThread& operator=(const AtspiThread&) = delete;

    // Whether libatspi reached the accessibility bus. Without it the queue still runs work, but work must not
    // call libatspi: libatspi ends the process when it is used with no bus.
    bool connected() const noexcept;
    // Why the bus was not reached (found unreachable before libatspi was set up, or refused by libatspi); nothing
    // when connected. Fixed once instance() has returned.
    const std::optional<std::string>& unreachableReason() const noexcept;

    // Queues `work` to run on the accessibility thread. Any thread; never runs `work` inline.
    void post(std::function<void()> work);

    // Runs `work` on the accessibility thread and resumes the awaiting coroutine on its own executor with the
    // result. Throws CancelledError when the awaiting task is cancelled (the work still runs to its end). A
    // coroutine that runs on this thread already (on its AtspiExecutor) runs `work` inline: the queue would only
    // bring it back here a turn later.
    template <typename T>
    Awaitable<T> call(std::function<T()> work) {
        if (isCurrent()) {
            co_return work();
        }
        auto oneShot = makeOneShot<T>();
        auto resumer = std::make_shared<OneShotResumer<T>>(std::move(oneShot.second));
        post([resumer, work = std::move(work)] { resumer->resume(work()); });
        std::optional<T> result = co_await oneShot.first.wait();
        co_return std::move(result).value();
    }

    // True on the accessibility thread itself, for assertions in code that must run there.
    bool isCurrent() const noexcept;

    // Accessibility thread only. libatspi opens a private connection to each application that offers one and
    // attaches it to GLib's default context, which Qt's GUI thread runs: that thread would then dispatch
    // accessibility traffic in parallel with this one (and deadlock against it inside libdbus). This moves
    // every such connection of the known applications, and of `touched`'s application, onto this thread's
    // context. Called before every bus call and at every turn of the thread's loop.
    void adoptApplicationConnections(_AtspiAccessible* touched = nullptr);

private:
    AtspiThread();
    ~AtspiThread() = default;  // never runs: the instance lives as long as the process

    struct State;
    State* state_;
};

}  // namespace veska
