/*
 * Hands finished event loops to one background thread, which joins each loop's thread and then
 * destroys its io_context. Callers only add to a queue under the mutex; two counters, of loops
 * handed in and loops done, let drain() wait without looking at the queue.
 */
#include "VeskaNet/Io/LoopReaper.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <utility>

#include <asio/io_context.hpp>

namespace veska {

namespace {

class Reaper {
public:
    Reaper() : worker_([this] { run(); }) {}

    void retire(std::unique_ptr<asio::io_context> context, std::thread thread) {
        {
            std::lock_guard lock(mutex_);
            queue_.push_back({std::move(context), std::move(thread)});
            ++retired_;
        }
        wake_.notify_all();
    }

    void drain() {
        std::unique_lock lock(mutex_);
        // Loops finish in queue order, so a count is enough: with 3 retired, this waits for
        // finished_ to reach 3, and a fourth retired meanwhile does not prolong it.
        const auto target = retired_;
        done_.wait(lock, [&] { return finished_ >= target; });
    }

private:
    struct Item {
        std::unique_ptr<asio::io_context> context;
        std::thread thread;
    };

    void run() {
        std::unique_lock lock(mutex_);
        while (true) {
            wake_.wait(lock, [&] { return !queue_.empty(); });
            Item item = std::move(queue_.front());
            queue_.pop_front();
            // Joining and destroying run unlocked: a handler destroyed with the context may itself
            // retire a loop, which needs this mutex.
            lock.unlock();
            if (item.thread.joinable()) {
                item.thread.join();
            }
            item.context.reset();
            lock.lock();
            ++finished_;
            done_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::deque<Item> queue_;
    unsigned long long retired_ = 0;
    unsigned long long finished_ = 0;
    // Declared last, so the members run() uses exist before the thread starts.
    std::thread worker_;
};

// Never destroyed: its thread may be waiting on a name look-up when the process exits.
Reaper& reaper() {
    static Reaper* instance = new Reaper;
    return *instance;
}

}  // namespace

void LoopReaper::retire(std::unique_ptr<asio::io_context> context, std::thread thread) {
    reaper().retire(std::move(context), std::move(thread));
}

void LoopReaper::drain() { reaper().drain(); }

}  // namespace veska
