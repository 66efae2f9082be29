#pragma once

#include <functional>
#include <memory>
#include <utility>

#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/execution/outstanding_work.hpp>
#include <asio/post.hpp>
#include <asio/prefer.hpp>
#include <asio/use_awaitable.hpp>

#include "VeskaCore/Runtime/Awaitable.h"

namespace veska::detail {

// Resumes a suspended coroutine with a result. Callable from any thread, exactly once; the coroutine itself
// continues on its own executor, never inside the caller. While it is held, the coroutine's executor counts
// the wait as outstanding work (an io_context keeps running, as for a pending socket read).
template <typename R>
using Resumption = std::function<void(R)>;

// Suspends the calling coroutine and hands `start` the resumption that ends the wait. `start` runs on the
// awaiting coroutine's thread before it suspends; it may call the resumption at once. Pass a named lambda
// (g++ 12 destroys a closure made inside the co_await expression twice).
template <typename R, typename Start>
Awaitable<R> suspend(Start&& start) {
    return asio::async_initiate<const asio::use_awaitable_t<>&, void(R)>(
        [start = std::forward<Start>(start)](auto handler) mutable {
            using Handler = decltype(handler);
            auto work = asio::prefer(asio::get_associated_executor(handler), asio::execution::outstanding_work.tracked);
            auto shared = std::make_shared<Handler>(std::move(handler));
            start(Resumption<R>([shared = std::move(shared), work = std::move(work)](R result) {
                asio::post(work, [shared, result = std::move(result)]() mutable { (*shared)(std::move(result)); });
            }));
        },
        asio::use_awaitable);
}

}  // namespace veska::detail
