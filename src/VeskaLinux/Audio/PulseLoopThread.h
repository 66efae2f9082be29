#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

struct pa_mainloop;
struct pa_mainloop_api;
struct pollfd;

namespace veska {

// A PulseAudio main loop on a thread of its own, whose waits can be paced.
//
// Lock: one recursive lock guards the loop and everything on it. The loop's thread holds it while it dispatches
// (every libpulse callback runs with it held) and releases it while it waits for the server; any other thread
// takes it with lock() before it touches a libpulse object of this loop. wait() releases it until signal() is
// called (or spuriously: callers wait in a loop over their condition); only a thread other than the loop's calls
// wait(), holding the lock exactly once.
//
// Pace: while a pace is set, a wait that would block instead sleeps until the pace has passed since the loop's
// previous wake, then looks at its connections: what arrived meanwhile is read in one wake rather than one wake
// for each block the server sends. A pace never delays what cannot wait: a libpulse timer due sooner ends the
// sleep at its time, and lock() from another thread ends it at once (whoever takes the lock wants the loop to act
// on what it changes). Where the server's blocks are already as long as the pace (a whole pace passes with nothing
// to read), the loop stops pacing, which would only add a wake to each block, until its wakes come closer together
// than the pace again. With no pace the loop waits as libpulse's own loops do, with no periodic wake-ups.
//
// Threads: construct, start(), stop() and destroy on one thread other than the loop's. setPace() with the lock
// held. Errors: start() returns false when the loop or its thread cannot be made; nothing else fails.
class PulseLoopThread final {
public:
    // `name` becomes the thread's name (at most 15 bytes are kept), as the system's tools show it.
    explicit PulseLoopThread(std::string name);
    // Stops the thread if it runs.
    ~PulseLoopThread();
    PulseLoopThread(const PulseLoopThread&) = delete;
    PulseLoopThread& operator=(const PulseLoopThread&) = delete;

    bool start();
    // Ends the loop and joins its thread; the lock must not be held. Events still on the loop are left to the
    // destructor, which frees the loop.
    void stop();

    void lock();
    void unlock();
    void wait();
    // Wakes every wait(); lock held, usually from a callback on the loop's thread.
    void signal();
    bool inThread() const;
    // The vtable that connections and events of this loop are made on. Null when the loop could not be made.
    pa_mainloop_api* api() const;

    // Zero turns pacing off. Lock held.
    void setPace(std::chrono::microseconds pace);

    // The loop thread's kernel id, 0 before start(); for the tests that count its wake-ups.
    pid_t threadId() const;

private:
    using Clock = std::chrono::steady_clock;

    static int pollThunk(pollfd* descriptors, unsigned long count, int timeoutMs, void* userdata);
    int poll(pollfd* descriptors, unsigned long count, int timeoutMs);
    void run();

    std::string name_;
    pa_mainloop* mainloop_ = nullptr;
    std::thread thread_;
    std::thread::id loopThread_;
    pid_t threadId_ = 0;

    std::recursive_mutex mutex_;
    std::condition_variable_any signalled_;

    // Guarded by mutex_, read by the loop's thread.
    std::chrono::microseconds pace_{0};
    Clock::time_point lastWake_;
    // Set when a whole pace passed with nothing to read (the server's own blocks are as long): the loop then waits
    // plainly until its wakes come closer together than the pace again. Only the loop's thread (and setPace).
    bool slowSource_ = false;

    // A pace sleep waits on paceChanged_ under paceMutex_ (not mutex_, which another thread may hold while it asks
    // for the loop), until the pace has passed or `urgent_` is set; the sleep consumes the flag.
    std::mutex paceMutex_;
    std::condition_variable paceChanged_;
    bool urgent_ = false;
};

}  // namespace veska
