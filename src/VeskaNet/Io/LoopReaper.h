#pragma once

#include <memory>
#include <thread>

namespace asio {
class io_context;
}

namespace veska {

// Finishes event loops off the caller's thread. Joining a loop's thread from that thread deadlocks, and
// destroying an io_context waits for any name look-up still running in its resolver thread; the reaper does
// both on a thread of its own, so dropping a connection never blocks. Lives for the whole process.
class LoopReaper {
public:
    // Takes a stopped (or stopping) loop and its thread; joins the thread, then destroys the context.
    static void retire(std::unique_ptr<asio::io_context> context, std::thread thread);

    // Waits until every loop retired so far is gone; for tests that count threads or check leaks.
    static void drain();
};

}  // namespace veska
