#include "VeskaCore/Transport/SerialSender.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "../Runtime/RuntimeTestSupport.h"
#include "VeskaCore/Runtime/Task.h"

namespace veska {
namespace {

using namespace std::chrono_literals;

struct Journal {
    std::mutex mutex;
    std::vector<std::string> entries;
    int running = 0;
    int mostAtOnce = 0;

    void add(const std::string& entry, int change) {
        std::lock_guard lock(mutex);
        entries.push_back(entry);
        running += change;
        mostAtOnce = std::max(mostAtOnce, running);
    }
};

// An operation that takes `wait` of real I/O time and may fail at its end.
Awaitable<void> operation(Journal* journal, std::string name, std::chrono::milliseconds wait, bool fail) {
    journal->add(name + " start", 1);
    asio::steady_timer timer(co_await asio::this_coro::executor, wait);
    co_await timer.async_wait(asio::use_awaitable);
    journal->add(name + " end", -1);
    if (fail) {
        throw std::runtime_error(name + " failed");
    }
}

Awaitable<void> callRun(SerialSender* sender, Journal* journal, std::string name, std::chrono::milliseconds wait,
                        bool fail, std::string* outcome) {
    SerialSender::Operation op = [journal, name, wait, fail] { return operation(journal, name, wait, fail); };
    try {
        co_await sender->run(std::move(op));
        *outcome = "ok";
    } catch (const std::runtime_error& error) {
        *outcome = error.what();
    }
}

TEST(SerialSenderTest, RunsInCallOrderOneAtATimeAndKeepsFailuresApart) {
    asio::io_context io;
    SerialSender sender(io.get_executor());
    Journal journal;
    std::string first, second, third;
    // The first is the slowest and fails; the later ones still wait for it and still run. The callers start in
    // spawn order on the one thread, so that is the order their calls reach the sender.
    const Task a = Task::spawn(io.get_executor(), callRun(&sender, &journal, "a", 40ms, true, &first));
    const Task b = Task::spawn(io.get_executor(), callRun(&sender, &journal, "b", 1ms, false, &second));
    const Task c = Task::spawn(io.get_executor(), callRun(&sender, &journal, "c", 1ms, true, &third));
    ASSERT_TRUE(testkit::runUntil(io, [&] { return a.isFinished() && b.isFinished() && c.isFinished(); }));
    EXPECT_EQ(journal.entries, (std::vector<std::string>{"a start", "a end", "b start", "b end", "c start", "c end"}));
    EXPECT_EQ(journal.mostAtOnce, 1);
    EXPECT_EQ(first, "a failed");
    EXPECT_EQ(second, "ok");
    EXPECT_EQ(third, "c failed");
}

TEST(SerialSenderTest, CancellingTheCallerDoesNotCancelItsOperation) {
    asio::io_context io;
    SerialSender sender(io.get_executor());
    Journal journal;
    std::string outcome;
    const Task caller = Task::spawn(io.get_executor(), callRun(&sender, &journal, "a", 20ms, false, &outcome));
    caller.cancel();
    ASSERT_TRUE(testkit::runUntil(io, [&] { return caller.isFinished(); }));
    EXPECT_EQ(journal.entries, (std::vector<std::string>{"a start", "a end"}));
    EXPECT_EQ(outcome, "ok");
}

}  // namespace
}  // namespace veska
