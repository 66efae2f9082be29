/*
 * Exercises tasks on a real io_context: cancellation, lifetime, failure reporting and waiting for
 * completion. The coroutines used as task bodies report through flags and outcomes owned by the
 * test, which pumps the context with runUntil and then compares them. Those pointers must stay
 * valid for as long as the body may run, so the tests wait for the bodies to end before they
 * return. One test runs the context on threads of its own instead, to cancel from a different
 * thread.
 */
#include "VeskaCore/Runtime/Task.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "RuntimeTestSupport.h"
#include "VeskaCore/Runtime/Actor.h"
#include "VeskaCore/Runtime/AsyncStream.h"
#include "VeskaCore/Runtime/CancelledError.h"
#include "VeskaCore/Runtime/ScopedTask.h"
#include "VeskaCore/Runtime/TaskExecutor.h"
#include "VeskaCore/Transport/SystemVeskaClock.h"
#include "VeskaCore/Transport/TransportCloseError.h"
#include "VeskaCore/Transport/VeskaTransport.h"

namespace veska {
namespace {

using namespace std::chrono_literals;
using testkit::runUntil;

constexpr std::uint64_t kOneHourNs = 3'600'000'000'000ull;

enum class Outcome { running, completed, cancelled, failed };

// Sets started before the sleep, so a test can tell a body that began and was cancelled from one
// that did not run. The outcome stays running until the sleep ends one way or the other.
Awaitable<void> sleepAndRecord(std::uint64_t nanoseconds, std::atomic<bool>* started, std::atomic<Outcome>* outcome) {
    SystemVeskaClock clock;
    started->store(true);
    try {
        co_await clock.sleep(nanoseconds);
        outcome->store(Outcome::completed);
    } catch (const CancelledError&) {
        outcome->store(Outcome::cancelled);
        // Rethrown so that the cancellation leaves the body as an exception; the failure-reporting
        // test relies on this to show that it is not reported.
        throw;
    }
}

// A transport whose send is an I/O wait of its own (as a socket write is) and whose receive reads an inbound
// stream, ending with the close error the network transport gives for an ended stream.
class FakeTransport final : public VeskaTransport {
public:
    // Both ends come from one makeStream call: the transport keeps the reading end, and the test
    // feeds messages through producer.
    FakeTransport() {
        auto [stream, continuation] = AsyncStream<TransportMessage>::makeStream();
        inbound_.emplace(std::move(stream));
        producer = std::move(continuation);
    }

    Awaitable<void> connect(const Url&, const HttpHeaders&) override { co_return; }
    Awaitable<void> send(TransportMessage message) override {
        // This timer is awaited directly through Asio, so cancelling the task does not cut it
        // short: the message is still recorded about 50 ms later.
        asio::steady_timer wire(co_await asio::this_coro::executor, 50ms);
        co_await wire.async_wait(asio::use_awaitable);
        std::lock_guard lock(mutex_);
        sent_.push_back(std::move(message));
    }
    Awaitable<TransportMessage> receive() override {
        auto next = co_await inbound_->next();
        // An empty result means the stream has ended, by finish or by a cancelled read. Both
        // become the same close error with code 1000.
        if (!next) {
            throw TransportCloseError(1000, TransportCloseError::kStreamFinished);
        }
        co_return std::move(*next);
    }
    Awaitable<void> close(std::uint16_t, std::optional<std::string>) override {
        producer.finish();
        co_return;
    }

    std::vector<TransportMessage> sent() const {
        std::lock_guard lock(mutex_);
        return sent_;
    }

    AsyncStream<TransportMessage>::Continuation producer;

private:
    std::optional<AsyncStream<TransportMessage>> inbound_;
    mutable std::mutex mutex_;
    std::vector<TransportMessage> sent_;
};

// Loops until receive throws. Only the close error is caught, so a CancelledError coming out of
// receive would leave failure empty and fail the test's comparison.
Awaitable<void> readUntilFailure(FakeTransport* transport, std::vector<std::string>* texts,
                                 std::optional<TransportCloseError>* failure) {
    try {
        for (;;) {
            auto message = co_await transport->receive();
            texts->push_back(message.textValue());
        }
    } catch (const TransportCloseError& error) {
        failure->emplace(error);
    }
}

// Sending is set just before the send, so a cancel that follows it lands on the 50 ms wire wait.
// The sleep afterwards is the first wait to notice it.
Awaitable<void> sendThenSleep(FakeTransport* transport, std::atomic<bool>* sending, std::atomic<Outcome>* outcome) {
    sending->store(true);
    co_await transport->send(TransportMessage::text("in flight"));
    SystemVeskaClock clock;
    try {
        co_await clock.sleep(kOneHourNs);
        outcome->store(Outcome::completed);
    } catch (const CancelledError&) {
        outcome->store(Outcome::cancelled);
        throw;
    }
}

TEST(TaskTest, CancelEndsSleepAndPendingReceiveButNotAnInFlightSend) {
    asio::io_context io;
    FakeTransport transport;
    transport.producer.yield(TransportMessage::text("first"));

    std::vector<std::string> texts;
    std::optional<TransportCloseError> readerFailure;
    std::atomic<bool> sending = false;
    std::atomic<Outcome> senderOutcome = Outcome::running;
    const Task reader = Task::spawn(io.get_executor(), readUntilFailure(&transport, &texts, &readerFailure));
    const Task sender = Task::spawn(io.get_executor(), sendThenSleep(&transport, &sending, &senderOutcome));
    // The texts vector needs no lock: the reader runs inside runUntil, on the same thread as this
    // check.
    ASSERT_TRUE(runUntil(io, [&] { return texts.size() == 1 && sending.load(); }));

    reader.cancel();
    sender.cancel();
    ASSERT_TRUE(runUntil(io, [&] { return reader.isFinished() && sender.isFinished(); }));

    // Cancelling the pending receive ends the stream, next() then gives nothing, and the reader
    // sees the 1000 close error rather than a CancelledError.
    EXPECT_EQ(readerFailure, TransportCloseError(1000, "Stream finished"));
    EXPECT_EQ(transport.sent(), std::vector{TransportMessage::text("in flight")});
    EXPECT_EQ(senderOutcome.load(), Outcome::cancelled);
    // The receive's cancellation ended the inbound stream for good.
    EXPECT_FALSE(transport.producer.yield(TransportMessage::text("late")));
}

TEST(TaskTest, CancellationBeforeTheWaitIsKeptForIt) {
    asio::io_context io;
    std::atomic<bool> started = false;
    std::atomic<Outcome> outcome = Outcome::running;
    const Task task = Task::spawn(io.get_executor(), sleepAndRecord(kOneHourNs, &started, &outcome));
    // The context has not run yet, so the body has not started. It still starts, sets its flag,
    // and its one-hour sleep then ends with CancelledError instead of holding the task.
    task.cancel();
    ASSERT_TRUE(runUntil(io, [&] { return task.isFinished(); }));
    EXPECT_TRUE(started.load());
    EXPECT_EQ(outcome.load(), Outcome::cancelled);
}

TEST(TaskTest, CancelFromAnotherThreadEndsASleepInProgress) {
    asio::io_context io;
    testkit::ContextThreads threads(io);
    std::atomic<bool> started = false;
    std::atomic<Outcome> outcome = Outcome::running;
    const Task task = Task::spawn(io.get_executor(), sleepAndRecord(kOneHourNs, &started, &outcome));
    // Waits for the body to begin, so the cancel comes from this thread while the coroutine is at
    // or just before its sleep on a context thread.
    while (!started.load()) {
        std::this_thread::yield();
    }
    task.cancel();
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // The context already runs on its own threads, so this only watches the clock and the flag
    // instead of pumping with runUntil.
    while (!task.isFinished() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
    // Joins the context threads while started and outcome still exist. Both are declared after
    // threads and so are destroyed before it, which would leave a running body writing to dead
    // variables.
    threads.stop();
    EXPECT_EQ(outcome.load(), Outcome::cancelled);
}

TEST(TaskTest, DroppingTheHandleLeavesTheTaskRunningAndScopedTaskCancels) {
    asio::io_context io;
    std::atomic<bool> startedKept = false;
    std::atomic<bool> startedScoped = false;
    std::atomic<Outcome> kept = Outcome::running;
    std::atomic<Outcome> scoped = Outcome::running;
    // The returned handle is dropped at once; the 1 ms sleep must still run to its end and record
    // completed.
    Task::spawn(io.get_executor(), sleepAndRecord(1'000'000, &startedKept, &kept));
    {
        ScopedTask owner(Task::spawn(io.get_executor(), sleepAndRecord(kOneHourNs, &startedScoped, &scoped)));
        // The scoped body has to be running before the block ends, so that the destructor of owner
        // is what cancels its sleep.
        ASSERT_TRUE(runUntil(io, [&] { return startedScoped.load(); }));
    }
    ASSERT_TRUE(runUntil(io, [&] { return kept.load() != Outcome::running && scoped.load() != Outcome::running; }));
    EXPECT_EQ(kept.load(), Outcome::completed);
    EXPECT_EQ(scoped.load(), Outcome::cancelled);
}

Awaitable<void> setFlag(std::atomic<bool>* flag) {
    flag->store(true);
    co_return;
}

Awaitable<void> spawnAndLook(std::atomic<bool>* childRan, std::atomic<bool>* ranInsideSpawn) {
    const auto executor = co_await asio::this_coro::executor;
    Task::spawn(executor, setFlag(childRan));
    // Read straight after spawn returns, on the executor the child also uses. A child started
    // inside spawn would already have set its flag here.
    ranInsideSpawn->store(childRan->load());
}

TEST(TaskTest, BodyNeverStartsInsideSpawnEvenOnTheCallersExecutor) {
    asio::io_context io;
    std::atomic<bool> childRan = false;
    // Starts as true so that the final false proves the parent wrote it. The child can only run
    // after the parent has left the thread, so waiting for childRan is enough.
    std::atomic<bool> ranInsideSpawn = true;
    Task::spawn(io.get_executor(), spawnAndLook(&childRan, &ranInsideSpawn));
    ASSERT_TRUE(runUntil(io, [&] { return childRan.load(); }));
    EXPECT_FALSE(ranInsideSpawn.load());
}

TEST(TaskTest, SpawnOnATaskExecutorStartsAFreshTaskOnItsInnerExecutor) {
    asio::io_context io;
    std::atomic<bool> ran = false;
    auto finishedTask = std::make_shared<TaskState>();
    // Cancelled before it is wrapped, so a new task that took over the wrapped state would show up
    // in isCancelled below.
    finishedTask->cancel();
    // The wrapper is the argument's only owner, so unwrapping it must not read what it frees; and the new task
    // does not inherit the wrapped task's cancellation.
    const Task task = Task::spawn(asio::any_io_executor(TaskExecutor(io.get_executor(), finishedTask)), setFlag(&ran));
    ASSERT_TRUE(runUntil(io, [&] { return task.isFinished(); }));
    EXPECT_TRUE(ran.load());
    EXPECT_FALSE(task.isCancelled());
}

Awaitable<void> lookForTask(std::atomic<int>* seen) {
    const auto task = co_await Task::current();
    seen->store(task ? 1 : 0);
}

TEST(TaskTest, ACoroutineStartedWithoutSpawnBelongsToNoTask) {
    // Asio's any_executor::target<T>() does not check the type: a plain executor must not pass for a task's.
    asio::io_context io;
    // Three values are needed: -1 until the coroutine has looked, then 0 for no task or 1 for a
    // task.
    std::atomic<int> seen = -1;
    asio::co_spawn(io, lookForTask(&seen), [](std::exception_ptr) {});
    ASSERT_TRUE(runUntil(io, [&] { return seen.load() != -1; }));
    EXPECT_EQ(seen.load(), 0);
}

// The message is taken by value because the body starts after spawn has returned. It then lives in
// the coroutine frame, where a reference to the caller's temporary would dangle.
Awaitable<void> failWith(std::string message) {
    co_await Task::checkCancellation();
    throw std::runtime_error(message);
}

TEST(TaskTest, EscapingExceptionIsReportedButCancellationIsNot) {
    // Declared first and so destroyed last: the reporter stays replaced until the context and both
    // tasks are gone.
    testkit::FailureCollector failures;
    asio::io_context io;
    std::atomic<bool> started = false;
    std::atomic<Outcome> outcome = Outcome::running;
    const Task failing = Task::spawn(io.get_executor(), failWith("boom"));
    const Task cancelled = Task::spawn(io.get_executor(), sleepAndRecord(kOneHourNs, &started, &outcome));
    cancelled.cancel();
    ASSERT_TRUE(runUntil(io, [&] { return failing.isFinished() && cancelled.isFinished(); }));
    // Exactly one entry: the runtime_error arrives with its text, and the CancelledError of the
    // other task adds nothing.
    EXPECT_EQ(failures.messages(), std::vector<std::string>{"boom"});
}

class Sleeper {
public:
    explicit Sleeper(const asio::any_io_executor& executor) : actor_(executor) {}
    // The public calls hand a private coroutine to the actor, so the isolated bodies run under it
    // while the caller's task awaits them.
    Awaitable<bool> nap(std::uint64_t nanoseconds) { return actor_.run(napIsolated(nanoseconds)); }
    Awaitable<bool> cancelledInside() { return actor_.run(cancelledInsideIsolated()); }

private:
    Awaitable<bool> napIsolated(std::uint64_t nanoseconds) {
        SystemVeskaClock clock;
        co_await clock.sleep(nanoseconds);
        co_return actor_.isCurrent();
    }
    Awaitable<bool> cancelledInsideIsolated() { co_return co_await Task::isCurrentCancelled(); }

    Actor actor_;
};

// Unlike sleepAndRecord this swallows the CancelledError, so the task ends normally after
// recording it.
Awaitable<void> napThroughActor(Sleeper* sleeper, std::atomic<bool>* started, std::atomic<Outcome>* outcome) {
    started->store(true);
    try {
        co_await sleeper->nap(kOneHourNs);
        outcome->store(Outcome::completed);
    } catch (const CancelledError&) {
        outcome->store(Outcome::cancelled);
    }
}

// The task cancels itself and then asks from inside the actor. A result of 1 means the actor's
// body ran and saw the calling task's cancellation.
Awaitable<void> askAfterCancel(Sleeper* sleeper, std::atomic<int>* seen) {
    const auto self = co_await Task::current();
    self->cancel();
    const bool cancelled = co_await sleeper->cancelledInside();
    seen->store(cancelled ? 1 : 0);
}

TEST(TaskTest, CancellationFollowsTheTaskIntoAnActor) {
    asio::io_context io;
    Sleeper sleeper(io.get_executor());
    std::atomic<bool> started = false;
    std::atomic<Outcome> outcome = Outcome::running;
    std::atomic<int> seen = -1;
    const Task napping = Task::spawn(io.get_executor(), napThroughActor(&sleeper, &started, &outcome));
    const Task asking = Task::spawn(io.get_executor(), askAfterCancel(&sleeper, &seen));
    ASSERT_TRUE(runUntil(io, [&] { return started.load() && asking.isFinished(); }));
    napping.cancel();
    ASSERT_TRUE(runUntil(io, [&] { return napping.isFinished(); }));
    EXPECT_EQ(outcome.load(), Outcome::cancelled);
    EXPECT_EQ(seen.load(), 1);
}

// Holds its own copy of the handle in the coroutine frame, so the awaited task can be asked again
// after completion.
Awaitable<void> awaitCompletion(Task other, std::atomic<bool>* otherWasFinished) {
    co_await other.completion();
    otherWasFinished->store(other.isFinished());
}

TEST(TaskTest, CompletionWaitsForTheBodyAndIsNotCancellable) {
    asio::io_context io;
    std::atomic<bool> started = false;
    std::atomic<Outcome> outcome = Outcome::running;
    std::atomic<bool> otherWasFinished = false;
    const Task sleeping = Task::spawn(io.get_executor(), sleepAndRecord(20'000'000, &started, &outcome));
    const Task waiting = Task::spawn(io.get_executor(), awaitCompletion(sleeping, &otherWasFinished));
    // Cancelled before it runs, yet it must finish only after the other task's 20 ms sleep. That
    // sleep ends as completed, so the cancellation did not spread to the awaited task either.
    waiting.cancel();
    ASSERT_TRUE(runUntil(io, [&] { return waiting.isFinished(); }));
    EXPECT_EQ(outcome.load(), Outcome::completed);
    EXPECT_TRUE(otherWasFinished.load());
}

}  // namespace
}  // namespace veska
