/*
 * Tests a stream of integers between producers and a single consumer: delivery order, and what
 * happens at its end. Elements enter through yield() and leave through next(), which waits, or
 * tryNext(), which does not. The stream ends when a producer calls finish(), the last producer
 * goes away, the consumer is cancelled, or the stream object is dropped; the first two are
 * reported as finished, the others as cancelled. Small reader coroutines store their results
 * through pointers, so the tests drive the io_context and then look at the variables.
 */
#include "VeskaCore/Runtime/AsyncStream.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>
#include <vector>

#include <asio/io_context.hpp>

#include "RuntimeTestSupport.h"
#include "VeskaCore/Runtime/Task.h"

namespace veska {
namespace {

using testkit::runUntil;
using Stream = AsyncStream<int>;
// What a finished read of next() gives at the end: a result, and no element in it.
const std::optional<std::optional<int>> kEnded = std::make_optional(std::optional<int>());

// Records each call, so a test can see both the reason and whether the handler ran more than once.
// The mutex allows a call to be recorded on one thread and read on another.
struct TerminationLog {
    std::mutex mutex;
    std::vector<StreamTermination> calls;

    std::function<void(StreamTermination)> handler() {
        // Captures this, so the log must outlive the calls that the stream can still make to the
        // handler.
        return [this](StreamTermination reason) {
            std::lock_guard lock(mutex);
            calls.push_back(reason);
        };
    }
    std::vector<StreamTermination> snapshot() {
        std::lock_guard lock(mutex);
        return calls;
    }
};

// Reads until the stream ends, then reads once more to show the end is for good.
Awaitable<void> drain(Stream* stream, std::vector<int>* out, std::atomic<bool>* endedTwice) {
    // The loop tests whether the optional holds an element, not the element itself, so a value of
    // 0 would not end it.
    while (auto value = co_await stream->next()) {
        out->push_back(*value);
    }
    const auto after = co_await stream->next();
    endedTwice->store(!after.has_value());
}

TEST(AsyncStreamTest, ElementsBufferedBeforeFinishAreStillDelivered) {
    asio::io_context io;
    auto [stream, producer] = Stream::makeStream();
    TerminationLog log;
    producer.setOnTermination(log.handler());
    EXPECT_TRUE(producer.yield(1));
    EXPECT_TRUE(producer.yield(2));
    producer.finish();
    // Refused after finish(), so the reader below gets 1 and 2 but not 3.
    EXPECT_FALSE(producer.yield(3));
    producer.finish();
    // The handler runs at the end itself, not when the consumer reaches it.
    EXPECT_EQ(log.snapshot(), std::vector{StreamTermination::finished});

    std::vector<int> received;
    std::atomic<bool> endedTwice = false;
    const Task reader = Task::spawn(io.get_executor(), drain(&stream, &received, &endedTwice));
    ASSERT_TRUE(runUntil(io, [&] { return reader.isFinished(); }));
    EXPECT_EQ(received, (std::vector{1, 2}));
    EXPECT_TRUE(endedTwice.load());
    EXPECT_EQ(log.snapshot(), std::vector{StreamTermination::finished});
}

// The outer optional tells whether the read finished, the inner one whether it brought an element;
// a pending read leaves the outer one empty.
Awaitable<void> readOne(Stream* stream, std::optional<std::optional<int>>* out) { *out = co_await stream->next(); }

TEST(AsyncStreamTest, CancelledConsumerEndsTheStreamForGood) {
    struct Case {
        const char* name;
        bool cancelWhileWaiting;
    };
    for (const Case& c : {Case{"while waiting", true}, Case{"before reading, with elements buffered", false}}) {
        SCOPED_TRACE(c.name);
        asio::io_context io;
        auto [stream, producer] = Stream::makeStream();
        TerminationLog log;
        producer.setOnTermination(log.handler());
        if (!c.cancelWhileWaiting) {
            producer.yield(7);
        }
        std::optional<std::optional<int>> first;
        const Task reader = Task::spawn(io.get_executor(), readOne(&stream, &first));
        if (c.cancelWhileWaiting) {
            // Runs the reader up to its wait on the empty stream, so that cancel() meets a pending
            // next().
            io.poll();
            EXPECT_FALSE(first.has_value());
        }
        // In the buffered case io has not been driven yet, and the read must still come back
        // empty: cancellation wins over the buffered 7.
        reader.cancel();
        ASSERT_TRUE(runUntil(io, [&] { return reader.isFinished(); }));
        EXPECT_EQ(first, kEnded);
        EXPECT_FALSE(producer.yield(8));
        producer.finish();

        // A new, uncancelled consumer finds the stream ended too.
        std::optional<std::optional<int>> later;
        const Task second = Task::spawn(io.get_executor(), readOne(&stream, &later));
        ASSERT_TRUE(runUntil(io, [&] { return second.isFinished(); }));
        EXPECT_EQ(later, kEnded);
        EXPECT_EQ(log.snapshot(), std::vector{StreamTermination::cancelled});
    }
}

TEST(AsyncStreamTest, TerminationRunsOnceWhicheverEndComesFirst) {
    {
        auto [stream, producer] = Stream::makeStream();
        TerminationLog log;
        producer.setOnTermination(log.handler());
        { Stream dropped = std::move(stream); }
        // Comes after the end and must not add a second call.
        producer.finish();
        EXPECT_EQ(log.snapshot(), std::vector{StreamTermination::cancelled});
        TerminationLog late;
        // A handler set after the end is still called, with the reason the stream ended for.
        producer.setOnTermination(late.handler());
        EXPECT_EQ(late.snapshot(), std::vector{StreamTermination::cancelled});
    }
    {
        auto [stream, producer] = Stream::makeStream();
        TerminationLog log;
        producer.setOnTermination(log.handler());
        { auto last = std::move(producer); }
        EXPECT_EQ(log.snapshot(), std::vector{StreamTermination::finished});
    }
}

TEST(AsyncStreamTest, DroppingTheLastProducerWakesAWaitingConsumer) {
    asio::io_context io;
    auto made = Stream::makeStream();
    // Moved, not copied: a copy would leave made.second as another producer, and reset() would not
    // drop the last one.
    std::optional<Stream::Continuation> producer(std::move(made.second));
    std::optional<std::optional<int>> result;
    const Task reader = Task::spawn(io.get_executor(), readOne(&made.first, &result));
    io.poll();
    ASSERT_FALSE(result.has_value());
    producer.reset();
    ASSERT_TRUE(runUntil(io, [&] { return reader.isFinished(); }));
    EXPECT_EQ(result, kEnded);
}

Awaitable<void> collect(Stream* stream, std::vector<int>* out) {
    while (auto value = co_await stream->next()) {
        out->push_back(*value);
    }
}

TEST(AsyncStreamTest, YieldsFromOtherThreadsArriveCompleteAndInPerThreadOrder) {
    constexpr int kProducers = 4;
    constexpr int kPerProducer = 5000;
    asio::io_context io;
    auto [stream, producer] = Stream::makeStream();
    std::vector<int> received;
    const Task reader = Task::spawn(io.get_executor(), collect(&stream, &received));
    {
        testkit::ContextThreads threads(io, 1);
        std::vector<std::thread> producers;
        for (int p = 0; p < kProducers; ++p) {
            producers.emplace_back([p, continuation = producer] {
                for (int i = 0; i < kPerProducer; ++i) {
                    // Encodes thread and position in one number: thread 2 yields 10000 to 14999,
                    // so 12345 / 5000 gives back 2.
                    continuation.yield(p * kPerProducer + i);
                }
            });
        }
        for (auto& thread : producers) {
            thread.join();
        }
        // Only after the joins, since elements yielded after finish() are refused.
        producer.finish();
        while (!reader.isFinished()) {
            std::this_thread::yield();
        }
    }
    ASSERT_EQ(received.size(), static_cast<std::size_t>(kProducers * kPerProducer));
    std::vector<int> lastSeen(kProducers, -1);
    for (int value : received) {
        const int p = value / kPerProducer;
        // Strictly greater rules out swapped and repeated elements within a thread; together with
        // the total of 20000 it shows that none is missing. The start value of -1 lets thread 0's
        // first element, 0, pass.
        EXPECT_LT(lastSeen[p], value);
        lastSeen[p] = value;
    }
}

// tryNext() takes what is buffered, in order and without waiting, shares the order with next(), takes nothing
// away from a pending next(), and gives nothing once the consumer ended the stream.
TEST(AsyncStreamTest, TryNextTakesOnlyWhatIsBufferedInOrder) {
    asio::io_context io;
    auto [stream, producer] = Stream::makeStream();
    EXPECT_EQ(stream.tryNext(), std::nullopt);
    producer.yield(1);
    producer.yield(2);
    producer.yield(3);
    EXPECT_EQ(stream.tryNext(), std::optional<int>(1));
    std::optional<std::optional<int>> read;
    const Task reader = Task::spawn(io.get_executor(), readOne(&stream, &read));
    ASSERT_TRUE(runUntil(io, [&] { return reader.isFinished(); }));
    EXPECT_EQ(read, std::optional<std::optional<int>>(2));
    EXPECT_EQ(stream.tryNext(), std::optional<int>(3));
    EXPECT_EQ(stream.tryNext(), std::nullopt);

    // A pending next() gets the next element; tryNext() meanwhile takes nothing.
    std::optional<std::optional<int>> waited;
    const Task waiter = Task::spawn(io.get_executor(), readOne(&stream, &waited));
    for (int turn = 0; turn < 10; ++turn) {
        // An io_context that has run out of work stays stopped, and poll() would return without
        // running anything until restart(). The repeated turns let the waiter reach its wait.
        io.restart();
        io.poll();
    }
    EXPECT_EQ(stream.tryNext(), std::nullopt);
    producer.yield(4);
    // The 4 already belongs to the pending next(), even though io has not been driven since the
    // yield.
    EXPECT_EQ(stream.tryNext(), std::nullopt);
    ASSERT_TRUE(runUntil(io, [&] { return waiter.isFinished(); }));
    EXPECT_EQ(waited, std::optional<std::optional<int>>(4));

    // Elements buffered before finish() are still taken; after the consumer's end, none.
    producer.yield(5);
    producer.finish();
    EXPECT_EQ(stream.tryNext(), std::optional<int>(5));
    EXPECT_EQ(stream.tryNext(), std::nullopt);
    auto [ended, feeder] = Stream::makeStream();
    feeder.yield(6);
    const Task cancelled = Task::spawn(io.get_executor(), readOne(&ended, &read));
    // Cancelled before io is driven, so the read ends the stream with the 6 still buffered, and
    // tryNext() must not hand it out.
    cancelled.cancel();
    ASSERT_TRUE(runUntil(io, [&] { return cancelled.isFinished(); }));
    EXPECT_EQ(ended.tryNext(), std::nullopt);
}

TEST(AsyncStreamTest, SecondConcurrentConsumerIsRefused) {
    testkit::FailureCollector failures;
    asio::io_context io;
    auto [stream, producer] = Stream::makeStream();
    std::optional<std::optional<int>> first;
    std::optional<std::optional<int>> second;
    const Task a = Task::spawn(io.get_executor(), readOne(&stream, &first));
    // Puts the first read into its wait before the second is spawned, so the refused one is known
    // to be b.
    io.poll();
    const Task b = Task::spawn(io.get_executor(), readOne(&stream, &second));
    ASSERT_TRUE(runUntil(io, [&] { return b.isFinished(); }));
    // The collector takes the reported misuse, so it can be counted here; the first read stays
    // pending and still receives 5.
    EXPECT_EQ(failures.messages().size(), 1u);
    producer.yield(5);
    ASSERT_TRUE(runUntil(io, [&] { return a.isFinished(); }));
    EXPECT_EQ(first, std::optional<std::optional<int>>(5));
}

}  // namespace
}  // namespace veska
