/*
 * A worker thread runs an io_context, and on it a coroutine takes block after block from the
 * stream, files each under the mutex and signals the condition variable. The test's thread waits
 * on that shared state with a time bound or takes copies of it. The end of the stream is part of
 * the state, so a wait can finish on it.
 */
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>

#include "VeskaCore/Runtime/AsyncStream.h"
#include "VeskaCore/Runtime/Task.h"

namespace veska::testkit {

// Reads an audio stream to its end in a task on a context of its own thread, as the take coordinator does, and
// keeps every block. cancel() cancels the reading task, which ends the stream from the reader's side.
class StreamCollector {
public:
    using Block = std::vector<std::int16_t>;

    // The work guard exists before the thread starts, so run() does not return for lack of work
    // before the task is spawned.
    explicit StreamCollector(AsyncStream<Block> stream) : guard_(io_.get_executor()), thread_([this] { io_.run(); }) {
        task_ = Task::spawn(io_.get_executor(), read(std::move(stream), this));
    }
    // The coroutine holds a raw pointer to this object, so it is cancelled and given up to five
    // seconds to end while the context still runs; stopping the context first would leave it
    // unresumed.
    ~StreamCollector() {
        task_.cancel();
        waitUntil([this] { return ended_; }, std::chrono::seconds(5));
        guard_.reset();
        io_.stop();
        thread_.join();
    }
    StreamCollector(const StreamCollector&) = delete;
    StreamCollector& operator=(const StreamCollector&) = delete;

    void cancel() { task_.cancel(); }

    // Waits (bounded) until the predicate over the state holds; returns whether it did.
    bool waitUntil(const std::function<bool()>& predicate, std::chrono::milliseconds bound) {
        // The predicate runs with the mutex held, so it must read the fields directly: blocks(),
        // samples(), ended() and arrivals() would lock the same mutex again.
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, bound, predicate);
    }
    bool waitForEnd(std::chrono::milliseconds bound = std::chrono::seconds(5)) {
        return waitUntil([this] { return ended_; }, bound);
    }
    // The end of the stream wakes the wait too: asking for 1000 samples of a stream that ended
    // after 800 gives false without sitting out the bound.
    bool waitForSamples(std::size_t count, std::chrono::milliseconds bound = std::chrono::seconds(5)) {
        return waitUntil([this, count] { return sampleCount_ >= count || ended_; }, bound) && sampleCount_ >= count;
    }

    std::vector<Block> blocks() const {
        std::lock_guard lock(mutex_);
        return blocks_;
    }
    std::vector<std::int16_t> samples() const {
        std::lock_guard lock(mutex_);
        std::vector<std::int16_t> all;
        for (const auto& block : blocks_) {
            all.insert(all.end(), block.begin(), block.end());
        }
        return all;
    }
    bool ended() const {
        std::lock_guard lock(mutex_);
        return ended_;
    }
    // Arrival times of the blocks, steady clock.
    std::vector<std::chrono::steady_clock::time_point> arrivals() const {
        std::lock_guard lock(mutex_);
        return arrivals_;
    }

private:
    static Awaitable<void> read(AsyncStream<Block> stream, StreamCollector* self) {
        for (;;) {
            std::optional<Block> block = co_await stream.next();
            // Locked after the co_await and released at the end of each round, so the mutex is not
            // held while the coroutine is suspended.
            std::lock_guard lock(self->mutex_);
            if (!block) {
                self->ended_ = true;
                self->changed_.notify_all();
                co_return;
            }
            self->sampleCount_ += block->size();
            self->arrivals_.push_back(std::chrono::steady_clock::now());
            self->blocks_.push_back(std::move(*block));
            self->changed_.notify_all();
        }
    }

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Block> blocks_;
    std::vector<std::chrono::steady_clock::time_point> arrivals_;
    std::size_t sampleCount_ = 0;
    bool ended_ = false;
    asio::io_context io_;
    asio::executor_work_guard<asio::io_context::executor_type> guard_;
    std::thread thread_;
    Task task_;
};

}  // namespace veska::testkit
