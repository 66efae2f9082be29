#pragma once

#include <functional>
#include <mutex>

#include <asio/any_io_executor.hpp>

#include "VeskaCore/Runtime/Awaitable.h"
#include "VeskaCore/Runtime/Task.h"

namespace veska {

// Runs asynchronous operations strictly one after another, in the order the calls to run() were made, each
// in an independent task on the given executor. An operation starts only after every earlier one has ended,
// successfully or not; a failure reaches only its own caller. Cancelling a caller does not cancel its
// operation, and the caller still waits for it. An operation that never ends holds up every later one.
// run() may be called from any thread; the lock is never held across a wait.
class SerialSender {
public:
    using Operation = std::function<Awaitable<void>()>;

    explicit SerialSender(asio::any_io_executor executor) : executor_(std::move(executor)) {}

    // Returns when the operation has ended; throws the operation's exception unchanged. The operation object
    // is kept alive until the coroutine it made has ended, so it may be a capturing lambda.
    Awaitable<void> run(Operation operation);

private:
    asio::any_io_executor executor_;
    std::mutex lock_;
    Task tail_;
};

}  // namespace veska
