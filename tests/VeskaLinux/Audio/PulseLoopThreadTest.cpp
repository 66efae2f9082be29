#include "VeskaLinux/Audio/PulseLoopThread.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pulse/mainloop-api.h>
#include <pulse/timeval.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport/ThreadWakes.h"

namespace veska {
namespace {

using std::chrono::milliseconds;

// A pipe the loop watches: a writer thread puts one numbered byte in it at a steady interval, and the loop's
// callback reads whatever has come in. The loop's wake-ups are counted over the writer's run.
class PacedPipeReader {
public:
    explicit PacedPipeReader(PulseLoopThread& loop) : loop_(loop) {
        EXPECT_EQ(pipe2(descriptors_, O_NONBLOCK | O_CLOEXEC), 0);
        loop_.lock();
        event_ =
            loop_.api()->io_new(loop_.api(), descriptors_[0], PA_IO_EVENT_INPUT, &PacedPipeReader::onReadable, this);
        loop_.unlock();
    }
    ~PacedPipeReader() {
        loop_.lock();
        loop_.api()->io_free(event_);
        loop_.unlock();
        close(descriptors_[0]);
        close(descriptors_[1]);
    }
    PacedPipeReader(const PacedPipeReader&) = delete;
    PacedPipeReader& operator=(const PacedPipeReader&) = delete;

    // Writes `count` bytes (0, 1, 2, ...) one every `interval` (none: waits one interval); returns the loop's
    // wakes a second meanwhile.
    double writeCounting(int count, milliseconds interval) {
        const auto before = testkit::voluntarySwitches(loop_.threadId()).value_or(0);
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < count; ++i) {
            std::this_thread::sleep_until(start + interval * i);
            const auto byte = static_cast<std::uint8_t>(i);
            EXPECT_EQ(write(descriptors_[1], &byte, 1), 1);
        }
        std::this_thread::sleep_until(start + interval * std::max(count, 1));
        const auto after = testkit::voluntarySwitches(loop_.threadId()).value_or(0);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        return static_cast<double>(after - before) / seconds;
    }

    // What the loop read, once it has read `count` bytes (or after a bound well past any pace).
    std::vector<std::uint8_t> received(std::size_t count) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        for (;;) {
            loop_.lock();
            const std::vector<std::uint8_t> bytes = bytes_;
            loop_.unlock();
            if (bytes.size() >= count || std::chrono::steady_clock::now() > deadline) {
                return bytes;
            }
            std::this_thread::sleep_for(milliseconds(20));
        }
    }

private:
    static void onReadable(pa_mainloop_api*, pa_io_event*, int descriptor, pa_io_event_flags_t, void* userdata) {
        auto& self = *static_cast<PacedPipeReader*>(userdata);
        std::uint8_t buffer[256];
        for (;;) {
            const ssize_t got = read(descriptor, buffer, sizeof buffer);
            if (got <= 0) {
                return;
            }
            self.bytes_.insert(self.bytes_.end(), buffer, buffer + got);
        }
    }

    PulseLoopThread& loop_;
    int descriptors_[2] = {-1, -1};
    pa_io_event* event_ = nullptr;
    std::vector<std::uint8_t> bytes_;  // the loop's lock
};

// Input every 10 ms wakes an unpaced loop for each byte; a 100 ms pace reads them ten at a time. Where input comes
// no faster than the pace, pacing must not add a wake to each arrival, and a loop with nothing to read stays
// asleep. Whatever the pace, every byte is read, in order.
TEST(PulseLoopThreadTest, APaceGathersFrequentInputIntoFewerWakesAndKeepsItsOrder) {
    struct Case {
        const char* name;
        milliseconds pace;
        milliseconds interval;
        int count;
        double minWakesPerSecond;
        double maxWakesPerSecond;
    };
    const Case cases[] = {
        {"unpaced, input every 10 ms", milliseconds(0), milliseconds(10), 100, 50.0, 1000.0},
        {"paced, input every 10 ms", milliseconds(100), milliseconds(10), 100, 0.0, 15.0},
        {"paced, input every 100 ms", milliseconds(100), milliseconds(100), 12, 0.0, 14.0},
        {"paced, no input", milliseconds(100), milliseconds(1000), 0, 0.0, 3.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PulseLoopThread loop("veska-test-loop");
        ASSERT_TRUE(loop.start());
        PacedPipeReader reader(loop);
        loop.lock();
        loop.setPace(c.pace);
        loop.unlock();

        const double wakes = reader.writeCounting(c.count, c.interval);
        EXPECT_GE(wakes, c.minWakesPerSecond);
        EXPECT_LE(wakes, c.maxWakesPerSecond);
        RecordProperty(std::string("wakes_per_second ") + c.name, std::to_string(wakes));

        const std::vector<std::uint8_t> bytes = reader.received(static_cast<std::size_t>(c.count));
        ASSERT_EQ(bytes.size(), static_cast<std::size_t>(c.count));
        for (int i = 0; i < c.count; ++i) {
            ASSERT_EQ(bytes[static_cast<std::size_t>(i)], static_cast<std::uint8_t>(i)) << "byte " << i;
        }
    }
}

struct TimerChain {
    PulseLoopThread* loop = nullptr;
    int left = 3;
};

void onChainTimer(pa_mainloop_api* api, pa_time_event* event, const struct timeval*, void* userdata) {
    auto& chain = *static_cast<TimerChain*>(userdata);
    if (--chain.left > 0) {
        timeval next;
        pa_timeval_add(pa_gettimeofday(&next), 30 * PA_USEC_PER_MSEC);
        api->time_restart(event, &next);
    } else {
        api->time_free(event);
    }
    chain.loop->signal();
}

struct DeferredAsk {
    PulseLoopThread* loop = nullptr;
    bool answered = false;
};

void onDeferredAsk(pa_mainloop_api* api, pa_defer_event* event, void* userdata) {
    auto& ask = *static_cast<DeferredAsk*>(userdata);
    api->defer_free(event);
    ask.answered = true;
    ask.loop->signal();
}

// Under a pace far longer than the test, a libpulse timer still fires at its time (three in a row, each set from
// the one before on the loop's own thread), and a thread that takes the lock to ask the loop for something gets
// its answer at once instead of after the pace.
TEST(PulseLoopThreadTest, APaceGivesWayToATimerDueSoonerAndToALockFromAnotherThread) {
    PulseLoopThread loop("veska-test-loop");
    ASSERT_TRUE(loop.start());
    const auto bound = std::chrono::seconds(3);

    TimerChain chain{.loop = &loop};
    const auto timersStart = std::chrono::steady_clock::now();
    loop.lock();
    loop.setPace(std::chrono::seconds(30));
    timeval first;
    pa_timeval_add(pa_gettimeofday(&first), 30 * PA_USEC_PER_MSEC);
    loop.api()->time_new(loop.api(), &first, &onChainTimer, &chain);
    while (chain.left > 0) {
        loop.wait();
    }
    loop.unlock();
    EXPECT_LT(std::chrono::steady_clock::now() - timersStart, bound) << "the timers waited for the pace";

    // The loop is now in a pace sleep with nothing due.
    std::this_thread::sleep_for(milliseconds(100));
    DeferredAsk ask{.loop = &loop};
    const auto askStart = std::chrono::steady_clock::now();
    loop.lock();
    loop.api()->defer_new(loop.api(), &onDeferredAsk, &ask);
    while (!ask.answered) {
        loop.wait();
    }
    loop.unlock();
    EXPECT_LT(std::chrono::steady_clock::now() - askStart, bound) << "the lock did not cut the pace";
}

}  // namespace
}  // namespace veska
