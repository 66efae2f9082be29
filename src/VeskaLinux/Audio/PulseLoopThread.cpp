#include "VeskaLinux/Audio/PulseLoopThread.h"

#include <poll.h>
#include <pthread.h>
#include <pulse/mainloop.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

namespace veska {

PulseLoopThread::PulseLoopThread(std::string name) : name_(std::move(name)), mainloop_(pa_mainloop_new()) {
    if (mainloop_ != nullptr) {
        pa_mainloop_set_poll_func(mainloop_, &PulseLoopThread::pollThunk, this);
    }
}

PulseLoopThread::~PulseLoopThread() {
    stop();
    if (mainloop_ != nullptr) {
        pa_mainloop_free(mainloop_);
    }
}

bool PulseLoopThread::start() {
    if (mainloop_ == nullptr || thread_.joinable()) {
        return false;
    }
    try {
        thread_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
        return false;
    }
    // The thread's ids are known before any caller can ask whether it runs on the loop.
    std::unique_lock guard(mutex_);
    while (threadId_ == 0) {
        signalled_.wait(guard);
    }
    return true;
}

void PulseLoopThread::stop() {
    if (!thread_.joinable()) {
        return;
    }
    lock();
    pa_mainloop_quit(mainloop_, 0);
    unlock();
    thread_.join();
}

void PulseLoopThread::run() {
    pthread_setname_np(pthread_self(), name_.substr(0, 15).c_str());
    std::unique_lock guard(mutex_);
    loopThread_ = std::this_thread::get_id();
    threadId_ = gettid();
    lastWake_ = Clock::now();
    signalled_.notify_all();
    // The lock stays held while the loop dispatches; poll() releases it for the waits.
    int status = 0;
    pa_mainloop_run(mainloop_, &status);
}

void PulseLoopThread::lock() {
    if (!inThread()) {
        {
            std::lock_guard pacing(paceMutex_);
            urgent_ = true;
        }
        paceChanged_.notify_one();
    }
    mutex_.lock();
}

void PulseLoopThread::unlock() { mutex_.unlock(); }

void PulseLoopThread::wait() { signalled_.wait(mutex_); }

void PulseLoopThread::signal() { signalled_.notify_all(); }

bool PulseLoopThread::inThread() const { return std::this_thread::get_id() == loopThread_; }

pa_mainloop_api* PulseLoopThread::api() const {
    return mainloop_ != nullptr ? pa_mainloop_get_api(mainloop_) : nullptr;
}

void PulseLoopThread::setPace(std::chrono::microseconds pace) { pace_ = pace; }

pid_t PulseLoopThread::threadId() const { return threadId_; }

int PulseLoopThread::pollThunk(pollfd* descriptors, unsigned long count, int timeoutMs, void* userdata) {
    return static_cast<PulseLoopThread*>(userdata)->poll(descriptors, count, timeoutMs);
}

// Runs on the loop's thread with the lock held once, between the loop's preparation and its dispatch.
int PulseLoopThread::poll(pollfd* descriptors, unsigned long count, int timeoutMs) {
    const std::chrono::microseconds pace = pace_;
    if (pace.count() == 0) {
        slowSource_ = false;
    }
    const bool paced = pace.count() > 0 && timeoutMs != 0;
    if (paced) {
        // Something is ready already: nothing to wait for, so nothing to pace (one wake reads what arrived over
        // several rounds of the loop).
        const int ready = ::poll(descriptors, count, 0);
        if (ready != 0) {
            return ready;
        }
    }
    mutex_.unlock();
    int remainingMs = timeoutMs;
    if (paced && !slowSource_) {
        const Clock::time_point sleepStart = Clock::now();
        Clock::time_point until = lastWake_ + pace;
        const bool timerFirst = timeoutMs > 0 && sleepStart + std::chrono::milliseconds(timeoutMs) < until;
        if (timerFirst) {
            until = sleepStart + std::chrono::milliseconds(timeoutMs);
        }
        bool cut = false;
        {
            std::unique_lock pacing(paceMutex_);
            cut = paceChanged_.wait_until(pacing, until, [this] { return urgent_; });
            urgent_ = false;
        }
        if (timeoutMs > 0) {
            const auto slept = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sleepStart);
            remainingMs = std::max(0, timeoutMs - static_cast<int>(slept.count()));
        }
        const int ready = ::poll(descriptors, count, 0);
        if (ready != 0) {
            mutex_.lock();
            lastWake_ = Clock::now();
            return ready;
        }
        // Nothing came in a whole pace: the server already sends blocks at least that long, and pacing would only
        // add a wake to each of them. The plain waits that follow tell when its blocks are short again.
        if (!cut && !timerFirst) {
            slowSource_ = true;
        }
    }
    const int ready = ::poll(descriptors, count, remainingMs);
    mutex_.lock();
    const Clock::time_point now = Clock::now();
    if (paced && slowSource_ && now - lastWake_ < pace * 3 / 4) {
        slowSource_ = false;
    }
    lastWake_ = now;
    return ready;
}

}  // namespace veska
