#include "VeskaNet/Io/NameLookup.h"

#include <array>
#include <charconv>
#include <mutex>
#include <optional>
#include <utility>

#include <asio/experimental/as_tuple.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

#include "VeskaNet/Io/EventLoopThread.h"

namespace veska {

// What the look-up's thread and the stream's executor share. `owner` and `ownerExecutor` are cleared by the
// lookup's destructor; the look-up's thread posts its wake-up only while they are set, and the wake-up reads
// `owner` again on the stream's executor, where the owner is destroyed. The executor is not kept beyond the
// owner: a strand's last copy must not outlive its io_context, which the look-up's thread may well do.
struct NameLookup::Shared {
    std::mutex mutex;
    NameLookup* owner = nullptr;
    std::optional<asio::any_io_executor> ownerExecutor;
    bool finished = false;
    std::error_code error;
    std::vector<asio::ip::tcp::endpoint> endpoints;
};

// A plain function, not a coroutine: the lambdas it posts are made outside any coroutine body (see
// CODING_STYLE.md).
void NameLookup::startLookup(const asio::any_io_executor& loop, std::shared_ptr<Shared> shared, Resolve resolve,
                             std::string host, std::string port) {
    asio::post(loop, [shared = std::move(shared), resolve = std::move(resolve), host = std::move(host),
                      port = std::move(port)] {
        // Blocks: this thread is the look-up's alone, and the reaper joins it.
        std::vector<asio::ip::tcp::endpoint> endpoints;
        const std::error_code error = resolve(host, port, endpoints);
        std::lock_guard guard(shared->mutex);
        shared->finished = true;
        shared->error = error;
        shared->endpoints = std::move(endpoints);
        if (shared->owner) {
            asio::post(*shared->ownerExecutor, [shared] { wakeOwner(shared); });
        }
    });
}

std::error_code NameLookup::systemResolve(const std::string& host, const std::string& port,
                                          std::vector<asio::ip::tcp::endpoint>& endpoints) {
    asio::io_context context;
    asio::ip::tcp::resolver resolver(context);
    std::error_code error;
    const auto results = resolver.resolve(host, port, asio::ip::tcp::resolver::numeric_service, error);
    for (const auto& entry : results) {
        endpoints.push_back(entry.endpoint());
    }
    return error;
}

void NameLookup::wakeOwner(const std::shared_ptr<Shared>& shared) {
    NameLookup* owner = nullptr;
    {
        std::lock_guard guard(shared->mutex);
        owner = shared->owner;
    }
    if (owner) {
        owner->finished_.cancel();
    }
}

NameLookup::NameLookup(asio::any_io_executor executor, Resolve resolve)
    : executor_(executor),
      resolve_(std::move(resolve)),
      finished_(executor, asio::steady_timer::time_point::max()),
      shared_(std::make_shared<Shared>()) {
    shared_->owner = this;
    shared_->ownerExecutor = executor_;
}

NameLookup::~NameLookup() {
    {
        std::lock_guard guard(shared_->mutex);
        shared_->owner = nullptr;
        shared_->ownerExecutor.reset();
    }
    // The loop's thread may still be inside getaddrinfo; the reaper waits for it, not us.
    loop_.reset();
}

void NameLookup::cancel() {
    cancelled_ = true;
    finished_.cancel();
}

asio::awaitable<std::error_code> NameLookup::resolve(std::string host, std::uint16_t port,
                                                     std::vector<asio::ip::tcp::endpoint>& endpoints) {
    if (cancelled_) {
        co_return asio::error::operation_aborted;
    }
    loop_ = std::make_unique<EventLoopThread>();
    std::array<char, 8> portText{};
    std::to_chars(portText.data(), portText.data() + portText.size() - 1, port);
    startLookup(loop_->executor(), shared_, resolve_, std::move(host), std::string(portText.data()));
    for (;;) {
        {
            std::lock_guard guard(shared_->mutex);
            if (shared_->finished) {
                endpoints = std::move(shared_->endpoints);
                co_return shared_->error;
            }
        }
        if (cancelled_) {
            co_return asio::error::operation_aborted;
        }
        co_await finished_.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
    }
}

}  // namespace veska
