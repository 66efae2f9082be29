/*
 * Implements the transport as a thin, locked front for a WebSocketClientConnection that does its
 * work on its own executor. connect() builds the connection and publishes it in the fields; send()
 * and trySend() encode a frame on the caller's side, reserve queue space and hand it over; close()
 * runs the closing on the connection's executor. Inbound traffic goes the other way: the
 * connection's callbacks feed a stream of messages and close errors, which receive() takes one at
 * a time. Methods copy what they need out of the fields under the lock and release it before they
 * wait.
 */
#include "VeskaNet/Transport/NetWebSocketTransport.h"

#include <optional>
#include <stdexcept>
#include <string_view>
#include <typeinfo>

#include <asio/co_spawn.hpp>
#include <asio/post.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "VeskaCore/Runtime/TaskExecutor.h"
#include "VeskaNet/Io/EventLoopThread.h"
#include "VeskaNet/WebSocket/ClientFrameEncoder.h"
#include "VeskaNet/WebSocket/WebSocketClientConnection.h"
#include "VeskaNet/WebSocket/WebSocketTarget.h"

namespace veska {

namespace {

// Coroutine functions with by-value parameters keep the connection alive while the loop runs them.
asio::awaitable<void> establishOn(std::shared_ptr<WebSocketClientConnection> connection) {
    co_await connection->establish();
}

asio::awaitable<void> waitForRoomOn(std::shared_ptr<WebSocketClientConnection> connection) {
    co_await connection->waitForRoom();
}

using NetworkStrand = asio::strand<asio::any_io_executor>;

// The strand the calling coroutine runs on (inside its task's executor), when it is a strand over the same
// io_context as `network`: the take controller's own, say.
std::optional<NetworkStrand> callersStrand(const asio::any_io_executor& caller, const asio::any_io_executor& network) {
    asio::any_io_executor inner = caller;
    // A task's coroutine reports the TaskExecutor wrapped around its strand, so the type test
    // below would miss the strand without this step.
    if (caller.target_type() == typeid(TaskExecutor)) {
        inner = caller.target<TaskExecutor>()->inner();
    }
    if (inner.target_type() != typeid(NetworkStrand)) {
        return std::nullopt;
    }
    const NetworkStrand strand = *inner.target<NetworkStrand>();
    // Contexts are compared by address. A caller on a strand over context A, with `network` also
    // over A, gets its own strand back; a strand over context B is refused, as the connection
    // would then run on a context other than the one the program chose for it.
    if (&asio::query(strand, asio::execution::context) != &asio::query(network, asio::execution::context)) {
        return std::nullopt;
    }
    return strand;
}

asio::awaitable<void> closeOn(std::shared_ptr<WebSocketClientConnection> connection, std::string frame) {
    co_await connection->closeWithFrame(std::move(frame));
}

}  // namespace

NetWebSocketTransport::NetWebSocketTransport(TlsOptions tlsOptions) : tlsOptions_(std::move(tlsOptions)) {}

NetWebSocketTransport::NetWebSocketTransport(asio::any_io_executor network, TlsOptions tlsOptions)
    : tlsOptions_(std::move(tlsOptions)), network_(std::move(network)) {}

std::function<std::shared_ptr<VeskaTransport>()> NetWebSocketTransport::factory(TlsOptions tlsOptions) {
    // The captured options are copied at each call, not moved, so the factory can be called any
    // number of times.
    return [tlsOptions = std::move(tlsOptions)] { return std::make_shared<NetWebSocketTransport>(tlsOptions); };
}

std::function<std::shared_ptr<VeskaTransport>()> NetWebSocketTransport::factory(asio::any_io_executor network,
                                                                                TlsOptions tlsOptions) {
    return [network = std::move(network), tlsOptions = std::move(tlsOptions)] {
        return std::make_shared<NetWebSocketTransport>(network, tlsOptions);
    };
}

// Takes the connection and loop out under the lock, then posts the abort. An own loop is dropped
// only after that post, when the local goes out of scope: the abort then either runs or is
// destroyed with the context, and in both cases the lambda's reference is released there.
NetWebSocketTransport::~NetWebSocketTransport() {
    std::shared_ptr<WebSocketClientConnection> connection;
    std::unique_ptr<EventLoopThread> loop;
    {
        std::lock_guard guard(lock_);
        connection = std::move(connection_);
        loop = std::move(loop_);
    }
    if (connection) {
        // The connection's last reference must go on its executor (or with the loop), never beside it.
        const auto executor = connection->executor();
        asio::post(executor, [connection = std::move(connection)] { connection->abort(); });
    }
}

// A plain function, not a coroutine: g++ 12 destroys the captures of lambdas made inside coroutine bodies in
// some positions twice, so the callbacks are made here.
std::shared_ptr<WebSocketClientConnection> NetWebSocketTransport::prepareConnection(
    const Url& url, const HttpHeaders& headers, const asio::any_io_executor& caller) {
    auto target = WebSocketTarget::fromUrl(url);
    if (!target) {
        // Thrown before connectCalled_ is set, so a URL that cannot be used does not spend the
        // transport's single connect().
        throw target.error();
    }
    auto made = AsyncStream<Inbound>::makeStream();
    auto inbound = std::make_shared<AsyncStream<Inbound>>(std::move(made.first));
    // The callbacks below hold copies of this continuation and nothing of the transport, so the
    // connection may still call them after the transport is gone.
    const AsyncStream<Inbound>::Continuation continuation = made.second;
    std::unique_ptr<EventLoopThread> loop;
    asio::any_io_executor executor;
    if (network_) {
        // On the caller's strand when it has one over the network's context: its sends then reach the socket
        // without a hand-off (see handOver()). The connection's work is serial either way.
        auto strand = callersStrand(caller, network_);
        executor = strand ? asio::any_io_executor(*strand) : asio::any_io_executor(asio::make_strand(network_));
    } else {
        loop = std::make_unique<EventLoopThread>();
        executor = loop->executor();
    }
    WebSocketClientConnection::Callbacks callbacks{
        [continuation](TransportMessage message) { continuation.yield(Inbound(std::move(message))); },
        [continuation](TransportCloseError error) { continuation.yield(Inbound(std::move(error))); },
        [continuation] { continuation.finish(); },
    };
    auto connection = std::make_shared<WebSocketClientConnection>(executor, std::move(target).value(), headers,
                                                                  tlsOptions_, std::move(callbacks));
    std::lock_guard guard(lock_);
    // Checked and set under one lock, so of two concurrent calls only one gets past. The loser's
    // freshly made loop is retired when the local `loop` is destroyed.
    if (connectCalled_) {
        throw std::logic_error("NetWebSocketTransport::connect called twice");
    }
    connectCalled_ = true;
    // A close() that came first wins: the connection is never published or established.
    if (closeCalled_) {
        throw TransportCloseError(1006, TransportCloseError::kConnectionClosed);
    }
    // Published together under the lock, so whoever sees connection_ set also finds the matching
    // executor_ and inbound stream.
    inbound_ = std::move(inbound);
    inboundContinuation_ = continuation;
    loop_ = std::move(loop);
    executor_ = executor;
    connection_ = connection;
    return connection;
}

Awaitable<void> NetWebSocketTransport::connect(const Url& url, const HttpHeaders& headers) {
    const asio::any_io_executor caller = co_await asio::this_coro::executor;
    const auto connection = prepareConnection(url, headers, caller);
    const auto executor = connection->executor();
    // establish() runs on the connection's executor, while this coroutine resumes on the caller's;
    // an exception from it is rethrown here.
    co_await asio::co_spawn(executor, establishOn(connection), asio::use_awaitable);
}

// Yields a frame ready to queue, or throws when there is no connection, when close() was called,
// or when the connection already holds a failure. Nothing is reserved yet, so a throw leaves the
// queue's accounting untouched.
NetWebSocketTransport::Outgoing NetWebSocketTransport::prepareSend(const TransportMessage& message) {
    Outgoing outgoing;
    {
        std::lock_guard guard(lock_);
        if (connection_ && !closeCalled_) {
            outgoing.connection = connection_;
            outgoing.executor = executor_;
        }
    }
    if (!outgoing.connection) {
        throw TransportCloseError(1006, TransportCloseError::kNotConnected);
    }
    if (message.isText()) {
        outgoing.frame = ClientFrameEncoder::encode(WebSocketOpcode::text, message.textValue());
    } else {
        const auto& bytes = message.bytes();
        outgoing.frame = ClientFrameEncoder::encode(
            WebSocketOpcode::binary, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    }
    if (auto failure = outgoing.connection->sendFailure()) {
        std::rethrow_exception(failure);
    }
    return outgoing;
}

Awaitable<void> NetWebSocketTransport::send(TransportMessage message) {
    Outgoing outgoing = prepareSend(message);
    // Below the high-water mark the frame is handed over without a round trip to the connection's thread.
    const bool full = outgoing.connection->reserveQueued(outgoing.frame.size());
    WebSocketClientConnection::handOver(outgoing.connection, std::move(outgoing.frame));
    if (full) {
        co_await asio::co_spawn(outgoing.executor, waitForRoomOn(std::move(outgoing.connection)), asio::use_awaitable);
    }
}

bool NetWebSocketTransport::trySend(TransportMessage& message) {
    Outgoing outgoing = prepareSend(message);
    // Unlike send(), this reserves only when the frame fits. On false the encoded frame is
    // discarded, but `message` is unchanged, so the caller can offer it again.
    if (!outgoing.connection->reserveQueuedIfRoom(outgoing.frame.size())) {
        return false;
    }
    WebSocketClientConnection::handOver(outgoing.connection, std::move(outgoing.frame));
    return true;
}

Awaitable<TransportMessage> NetWebSocketTransport::receive() {
    // This local reference keeps the stream alive through the wait below, which happens without
    // the lock.
    std::shared_ptr<AsyncStream<Inbound>> inbound;
    {
        std::lock_guard guard(lock_);
        inbound = inbound_;
    }
    if (!inbound) {
        throw TransportCloseError(1006, TransportCloseError::kInboundStreamNotOpen);
    }
    auto next = co_await inbound->next();
    // An empty result means the stream has finished, reported as 1000; a close error queued in the
    // stream is thrown with its own code instead.
    if (!next) {
        throw TransportCloseError(1000, TransportCloseError::kStreamFinished);
    }
    if (auto* error = std::get_if<TransportCloseError>(&*next)) {
        throw std::move(*error);
    }
    co_return std::get<TransportMessage>(std::move(*next));
}

Awaitable<void> NetWebSocketTransport::close(std::uint16_t code, std::optional<std::string> reason) {
    std::shared_ptr<WebSocketClientConnection> connection;
    asio::any_io_executor executor;
    {
        std::lock_guard guard(lock_);
        // Set even when there is no connection yet, so that a later connect() fails, and set
        // before the wait below, so that new sends are refused while the closing runs.
        closeCalled_ = true;
        connection = connection_;
        if (connection) {
            executor = executor_;
        }
    }
    if (!connection) {
        co_return;
    }
    std::string frame =
        ClientFrameEncoder::encode(WebSocketOpcode::close, WebSocketFraming::closePayload(code, reason.value_or("")));
    try {
        co_await asio::co_spawn(executor, closeOn(connection, std::move(frame)), asio::use_awaitable);
    } catch (const std::exception&) {
        // Closing never fails; the connection is down either way.
    }
    // Reached after success and after a swallowed exception alike, so a receive() still waiting
    // learns that the stream has ended.
    finishInbound();
}

void NetWebSocketTransport::finishInbound() {
    AsyncStream<Inbound>::Continuation continuation;
    {
        std::lock_guard guard(lock_);
        continuation = inboundContinuation_;
    }
    // Called on a copy outside the lock, so nothing that finish() wakes can run into a held lock_.
    continuation.finish();
}

}  // namespace veska
