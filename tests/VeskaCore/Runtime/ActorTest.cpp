/*
 * Exercises Actor through a small class whose guarded state is touched inside coroutines started
 * with actor_.run. One test drives virtual time to show that an operation suspended in an await
 * lets others in, so it must check afterwards whether its work is still wanted. The other runs
 * increments from eight tasks on four threads and expects none to be lost. A counter of accesses
 * made off the actor is expected to stay at zero in both.
 */
#include "VeskaCore/Runtime/Actor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include <asio/io_context.hpp>

#include "RuntimeTestSupport.h"
#include "VeskaCore/Runtime/Task.h"
#include "VeskaTesting/VirtualVeskaClock.h"

namespace veska {
namespace {

using testkit::runUntil;

// An actor that loads values with a delay; a newer load makes every older one stale. The generation is read
// again after the await, which is the only place an older load can learn that it lost.
class Loader {
public:
    Loader(const asio::any_io_executor& executor, VirtualVeskaClock& clock) : actor_(executor), clock_(clock) {}

    Awaitable<void> load(std::string value, std::uint64_t delayNs) {
        return actor_.run(loadIsolated(std::move(value), delayNs));
    }
    Awaitable<std::vector<std::string>> applied() { return actor_.run(appliedIsolated()); }
    Awaitable<void> increment() { return actor_.run(incrementIsolated()); }
    Awaitable<long> count() { return actor_.run(countIsolated()); }

    // Atomic because it counts the very case in which the code is not serialized, and the test
    // thread reads it directly.
    std::atomic<int> offStrandTouches = 0;

private:
    void checkIsolated() {
        if (!actor_.isCurrent()) {
            ++offStrandTouches;
        }
    }
    Awaitable<void> loadIsolated(std::string value, std::uint64_t delayNs) {
        checkIsolated();
        // Takes the next number and keeps it in the coroutine: the older load holds 1, the newer
        // one makes the field 2, so 1 != 2 tells the older to drop its value.
        const std::uint64_t generation = ++generation_;
        co_await clock_.sleep(delayNs);
        checkIsolated();
        if (generation != generation_) {
            co_return;
        }
        applied_.push_back(std::move(value));
    }
    Awaitable<std::vector<std::string>> appliedIsolated() {
        checkIsolated();
        co_return applied_;
    }
    Awaitable<void> incrementIsolated() {
        checkIsolated();
        // A plain read and write without a lock: two overlapping calls could both read 7 and both
        // store 8, so a lost increment would show up in the final count.
        count_ = count_ + 1;
        co_return;
    }
    Awaitable<long> countIsolated() { co_return count_; }

    Actor actor_;
    VirtualVeskaClock& clock_;
    std::uint64_t generation_ = 0;
    std::vector<std::string> applied_;
    long count_ = 0;
};

Awaitable<void> loadValue(Loader* loader, std::string value, std::uint64_t delayNs) {
    co_await loader->load(std::move(value), delayNs);
}

Awaitable<void> readApplied(Loader* loader, std::vector<std::string>* out) { *out = co_await loader->applied(); }

TEST(ActorTest, GenerationCheckAfterAnAwaitDropsStaleWork) {
    asio::io_context io;
    VirtualVeskaClock clock;
    Loader loader(io.get_executor(), clock);
    const Task older = Task::spawn(io.get_executor(), loadValue(&loader, "older", 100));
    // Waits until the older load sleeps, so that it has taken its generation before the newer one
    // is spawned.
    ASSERT_TRUE(runUntil(io, [&] { return clock.pendingSleepCount() == 1; }));
    const Task newer = Task::spawn(io.get_executor(), loadValue(&loader, "newer", 10));
    ASSERT_TRUE(runUntil(io, [&] { return clock.pendingSleepCount() == 2; }));

    // The newer load finishes first, then the older one resumes after it and must find itself stale.
    clock.advance(10);
    ASSERT_TRUE(runUntil(io, [&] { return newer.isFinished(); }));
    // 10 + 90 reaches the older load's delay of 100.
    clock.advance(90);
    ASSERT_TRUE(runUntil(io, [&] { return older.isFinished(); }));

    std::vector<std::string> applied;
    const Task reading = Task::spawn(io.get_executor(), readApplied(&loader, &applied));
    ASSERT_TRUE(runUntil(io, [&] { return reading.isFinished(); }));
    EXPECT_EQ(applied, std::vector<std::string>{"newer"});
    EXPECT_EQ(loader.offStrandTouches.load(), 0);
}

Awaitable<void> incrementMany(Loader* loader, int times) {
    for (int i = 0; i < times; ++i) {
        co_await loader->increment();
    }
}

Awaitable<void> readCount(Loader* loader, long* out) { *out = co_await loader->count(); }

TEST(ActorTest, OperationsFromManyThreadsRunOneAtATime) {
    asio::io_context io;
    VirtualVeskaClock clock;
    Loader loader(io.get_executor(), clock);
    std::vector<Task> tasks;
    {
        testkit::ContextThreads threads(io, 4);
        for (int i = 0; i < 8; ++i) {
            tasks.push_back(Task::spawn(io.get_executor(), incrementMany(&loader, 500)));
        }
        // Waits inside the block, while the extra threads still drive io; the reading task
        // afterwards is driven by runUntil.
        for (const auto& task : tasks) {
            while (!task.isFinished()) {
                std::this_thread::yield();
            }
        }
    }
    long count = 0;
    const Task reading = Task::spawn(io.get_executor(), readCount(&loader, &count));
    ASSERT_TRUE(runUntil(io, [&] { return reading.isFinished(); }));
    EXPECT_EQ(count, 8 * 500);
    EXPECT_EQ(loader.offStrandTouches.load(), 0);
}

}  // namespace
}  // namespace veska
