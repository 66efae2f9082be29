#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>

namespace veska {

class EventLoopThread;

// One host-name look-up for a stream, run on a thread of its own. A look-up (getaddrinfo) cannot be
// interrupted and may take many seconds when the network is down. Run on the stream's event loop, which
// several connections may share, it would hold up every later look-up on that loop and the loop's own
// destruction; here each look-up has its own loop, retired to the LoopReaper when the lookup is dropped, so
// neither the stream's loop nor the caller ever waits for it.
//
// Lives on the stream's executor: construct, resolve(), cancel() and destroy it there (or while that
// executor's context is being destroyed), and never while a resolve() is waiting: cancel() ends the wait.
// The look-up's thread reaches back only through a post to that executor, and only while this object exists.
class NameLookup {
public:
    // A blocking look-up of `host` for the numeric `port`: the system's (getaddrinfo), or a test's stand-in.
    using Resolve = std::function<std::error_code(const std::string& host, const std::string& port,
                                                  std::vector<asio::ip::tcp::endpoint>& endpoints)>;
    static std::error_code systemResolve(const std::string& host, const std::string& port,
                                         std::vector<asio::ip::tcp::endpoint>& endpoints);

    explicit NameLookup(asio::any_io_executor executor, Resolve resolve = systemResolve);
    ~NameLookup();
    NameLookup(const NameLookup&) = delete;
    NameLookup& operator=(const NameLookup&) = delete;

    // The addresses of `host` (a name) for `port`, in the order the system gives them. Returns the look-up's
    // error, or operation_aborted at once after cancel(). Call once.
    asio::awaitable<std::error_code> resolve(std::string host, std::uint16_t port,
                                             std::vector<asio::ip::tcp::endpoint>& endpoints);

    // Ends a pending resolve() at once; a look-up already running finishes in the background and is dropped.
    void cancel();

private:
    struct Shared;

    static void startLookup(const asio::any_io_executor& loop, std::shared_ptr<Shared> shared, Resolve resolve,
                            std::string host, std::string port);
    static void wakeOwner(const std::shared_ptr<Shared>& shared);

    asio::any_io_executor executor_;
    Resolve resolve_;
    asio::steady_timer finished_;
    std::shared_ptr<Shared> shared_;
    std::unique_ptr<EventLoopThread> loop_;
    bool cancelled_ = false;
};

}  // namespace veska
