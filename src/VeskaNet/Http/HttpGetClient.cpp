/*
 * Fetches one URL per get() call and returns its status and body, or throws. The URL becomes a
 * RequestTarget and a finished request text, and an Exchange is started with both on an event loop
 * made for that call. There a deadline timer and the network coroutine race to call settle(),
 * where the first outcome wins, closes the stream and wakes perform(). perform() then rethrows the
 * failure or returns what the parser gathered.
 */
#include "VeskaNet/Http/HttpGetClient.h"

#include <array>
#include <exception>
#include <memory>
#include <optional>

#include <asio/co_spawn.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include "VeskaNet/Http/HttpResponseParser.h"
#include "VeskaNet/Io/ClientStream.h"
#include "VeskaNet/Io/EventLoopThread.h"
#include "VeskaNet/Support/NetError.h"
#include "VeskaNet/WebSocket/UpgradeRequest.h"

namespace veska {

namespace {

constexpr std::size_t kMaxHeadSize = 65536;

struct RequestTarget {
    std::string host;  // without IPv6 brackets
    std::uint16_t port;
    bool useTLS;
    std::string pathAndQuery;
};

// Yields nothing when the scheme or host is missing or the scheme is neither http nor https, which
// get() reports as unsupportedUrl. An explicit port wins over the default, so an https URL without
// one gets 443.
std::optional<RequestTarget> targetOf(const Url& url) {
    if (!url.scheme() || !url.hostWithoutBrackets()) {
        return std::nullopt;
    }
    RequestTarget target;
    if (url.schemeIs("http")) {
        target.useTLS = false;
    } else if (url.schemeIs("https")) {
        target.useTLS = true;
    } else {
        return std::nullopt;
    }
    target.host = *url.hostWithoutBrackets();
    target.port = url.port().value_or(target.useTLS ? 443 : 80);
    target.pathAndQuery = url.requestTarget();
    return target;
}

// A default port is left out of Host, so "::1" on port 80 over http gives "Host: [::1]". The
// stored host has no brackets, hence they are put back here. The closing lines ask for an
// unencoded body, as the parser keeps body bytes without decompressing them, and for the server to
// close the connection afterwards.
std::string requestHead(const RequestTarget& target, const HttpHeaders& headers) {
    std::string head = "GET " + target.pathAndQuery + " HTTP/1.1\r\nHost: ";
    const bool defaultPort = target.port == (target.useTLS ? 443 : 80);
    if (defaultPort) {
        head += target.host.find(':') == std::string::npos ? target.host : "[" + target.host + "]";
    } else {
        head += UpgradeRequest::hostHeaderValue(target.host, target.port);
    }
    head += "\r\n";
    for (const auto& [name, value] : headers) {
        head += name + ": " + value + "\r\n";
    }
    head += "Accept-Encoding: identity\r\nConnection: close\r\n\r\n";
    return head;
}

// Lives on the request's loop: the exchange itself, raced against the deadline.
class Exchange : public std::enable_shared_from_this<Exchange> {
public:
    Exchange(asio::any_io_executor executor, RequestTarget target, std::string request, TlsOptions tlsOptions)
        : target_(std::move(target)),
          request_(std::move(request)),
          stream_(executor, std::move(tlsOptions)),
          deadline_(executor),
          settled_(executor, asio::steady_timer::time_point::max()),
          parser_({kMaxHeadSize, HttpGetClient::maxBodySize}) {}

    // Static with a shared pointer, so the coroutine and both callbacks below each keep the object
    // alive until they are finished.
    static asio::awaitable<HttpGetResponse> perform(std::shared_ptr<Exchange> self,
                                                    std::chrono::milliseconds deadline) {
        const auto executor = self->settled_.get_executor();
        self->deadline_.expires_after(deadline);
        self->deadline_.async_wait([self](std::error_code error) {
            // settle() cancels this timer, which ends the wait with an error; only a real expiry
            // may count as a missed deadline.
            if (!error) {
                self->settle(std::make_exception_ptr(std::system_error(NetError::deadlineExceeded)));
            }
        });
        // Exceptions from exchange() skip the settle() in run() and arrive here instead.
        asio::co_spawn(executor, run(self), [self](std::exception_ptr failure) {
            if (failure) {
                self->settle(failure);
            }
        });
        // Cancelling a timer ends only waits already pending. If the outcome came first, a wait
        // started now would never end, since settled_ has no reachable expiry.
        if (!self->outcome_) {
            co_await self->settled_.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
        }
        // The optional is filled by now; the pointer inside it is null on success.
        if (*self->outcome_) {
            std::rethrow_exception(*self->outcome_);
        }
        co_return HttpGetResponse{self->parser_.status(), self->parser_.body()};
    }

private:
    static asio::awaitable<void> run(std::shared_ptr<Exchange> self) {
        co_await self->exchange();
        self->settle(nullptr);
    }

    asio::awaitable<void> exchange() {
        const auto security = target_.useTLS ? StreamSecurity::tls : StreamSecurity::plain;
        const auto openError = co_await stream_.open(target_.host, target_.port, security);
        if (openError) {
            throw stream_.openFailure(openError);
        }
        const auto writeError = co_await stream_.writeAll(asio::buffer(request_));
        if (writeError) {
            throw std::system_error(writeError);
        }
        std::array<char, 16384> buffer;
        using State = HttpResponseParser::State;
        while (parser_.state() == State::head || parser_.state() == State::body) {
            std::size_t received = 0;
            const auto error = co_await stream_.readSome(asio::buffer(buffer), received);
            // The deadline may have settled the request during the read, so the reply no longer
            // matters.
            if (outcome_) {
                co_return;
            }
            // Received bytes are fed before the error is looked at, so a reply they complete
            // counts even when the same read also reports the end.
            if (received > 0) {
                parser_.feed(std::string_view(buffer.data(), received));
            }
            if (error && (parser_.state() == State::head || parser_.state() == State::body)) {
                // Both codes mean that the peer ended the connection, the second without a TLS
                // close message. Whether the reply was whole is for finish() to say: 40 bytes of a
                // Content-Length of 100 become truncated, and so malformedReply below.
                if (error != asio::error::eof && error != asio::ssl::error::stream_truncated) {
                    throw std::system_error(error);
                }
                parser_.finish();
            }
        }
        // A 101 reply is returned like any other, with an empty body. The default case covers
        // truncated and malformed.
        switch (parser_.state()) {
            case State::complete:
            case State::switched:
                co_return;
            case State::overLimit:
                throw std::system_error(NetError::responseTooLarge);
            default:
                throw std::system_error(NetError::malformedReply);
        }
    }

    // Runs to its end once; later calls are ignored. Closing the stream makes a pending open, read
    // or write return, and the error that this causes in exchange() then finds the outcome already
    // set.
    void settle(std::exception_ptr failure) {
        if (outcome_) {
            return;
        }
        outcome_ = failure;
        deadline_.cancel();
        stream_.close();
        settled_.cancel();
    }

    RequestTarget target_;
    std::string request_;
    ClientStream stream_;
    asio::steady_timer deadline_;
    asio::steady_timer settled_;
    HttpResponseParser parser_;
    // Empty while undecided, a null pointer for success, otherwise the failure to rethrow.
    std::optional<std::exception_ptr> outcome_;
};

asio::awaitable<HttpGetResponse> performOn(std::shared_ptr<Exchange> exchange, std::chrono::milliseconds deadline) {
    co_return co_await Exchange::perform(std::move(exchange), deadline);
}

}  // namespace

HttpGetClient::HttpGetClient(TlsOptions tlsOptions, std::chrono::milliseconds deadline)
    : tlsOptions_(std::move(tlsOptions)), deadline_(deadline) {}

// Both references are read before the first co_await; the exchange holds its own copies from then
// on.
Awaitable<HttpGetResponse> HttpGetClient::get(const Url& url, const HttpHeaders& headers) const {
    const auto target = targetOf(url);
    if (!target) {
        throw std::system_error(NetError::unsupportedUrl);
    }
    // The loop outlives the request only as long as this call: dropping it hands the thread to the reaper,
    // which also waits out a name look-up that the deadline abandoned.
    auto loop = std::make_unique<EventLoopThread>();
    auto exchange = std::make_shared<Exchange>(loop->executor(), *target, requestHead(*target, headers), tlsOptions_);
    const auto executor = loop->executor();
    // Moves the work onto the new loop; what perform() throws comes out of this co_await.
    co_return co_await asio::co_spawn(executor, performOn(std::move(exchange), deadline_), asio::use_awaitable);
}

}  // namespace veska
