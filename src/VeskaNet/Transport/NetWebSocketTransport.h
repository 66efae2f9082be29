#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include <asio/any_io_executor.hpp>

#include "VeskaCore/Runtime/AsyncStream.h"
#include "VeskaCore/Transport/TransportCloseError.h"
#include "VeskaCore/Transport/VeskaTransport.h"
#include "VeskaNet/Io/TlsOptions.h"

namespace veska {

class EventLoopThread;
class WebSocketClientConnection;

// The WebSocket client transport ("ws" and "wss") used for every take. The connection runs either on a
// network context the program shares (the take controller's own io_context, say: a frame then reaches the
// socket without waking another thread) or, when none is given, on an event loop with one thread of its own,
// made by connect() and retired (never joined here) when the transport is destroyed. Either way the
// transport may be dropped from any thread and never waits for a name look-up (a name is looked up on a
// thread of its own; see NameLookup). "wss" always verifies the server (system trust store unless
// `tlsOptions` names a CA file, host name or address, TLS 1.2 or later).
//
// Beyond the contract of VeskaTransport: close() during connect() aborts the resolve, connect, TLS handshake
// or upgrade at once and connect() fails with 1006; a close frame is sent only once the upgrade completed;
// fragmented inbound messages are reassembled up to 1,048,576 bytes; what a refusing server may make us buffer
// is limited to 64 KiB of head and 64 KiB of body. send() returns once its frame is queued for the connection's
// writer, at once while the queue holds at most 256 KiB and once the writer has caught up above that; a write
// that failed is reported by the next send() (and to receive() as the connection's end); close() writes
// every frame queued before it first. The server's close frame is answered at once, and sends fail from then on.
// receive() never outlives the connection: the close or failure that ended it (a failed connect() too) is
// reported once, and every later receive() finds the stream finished.
//
// Thread-safe: one lock guards the fields and is never held across a wait.
class NetWebSocketTransport final : public VeskaTransport {
public:
    explicit NetWebSocketTransport(TlsOptions tlsOptions = {});
    // Runs the connection on a strand of `network`, an executor of an io_context that some thread runs for
    // as long as the transport and its connection live (the connection's last work is posted there when the
    // transport is destroyed). When connect() is called from a strand over that same io_context (the take
    // controller's), the connection shares that strand, so sends made from it reach the socket at once.
    NetWebSocketTransport(asio::any_io_executor network, TlsOptions tlsOptions);

    // What the shell hands the take controller: a new, empty transport for every connection attempt, all
    // trusting as `tlsOptions` says (production passes none: the system store), each on its own loop.
    static std::function<std::shared_ptr<VeskaTransport>()> factory(TlsOptions tlsOptions = {});
    // The same, every connection on `network` (see the constructor).
    static std::function<std::shared_ptr<VeskaTransport>()> factory(asio::any_io_executor network,
                                                                    TlsOptions tlsOptions = {});
    ~NetWebSocketTransport() override;
    NetWebSocketTransport(const NetWebSocketTransport&) = delete;
    NetWebSocketTransport& operator=(const NetWebSocketTransport&) = delete;

    Awaitable<void> connect(const Url& url, const HttpHeaders& headers) override;
    Awaitable<void> send(TransportMessage message) override;
    // Queues at once while the queue stays at or below 256 KiB with the frame; false above that.
    bool trySend(TransportMessage& message) override;
    Awaitable<TransportMessage> receive() override;
    Awaitable<void> close(std::uint16_t code, std::optional<std::string> reason) override;

private:
    using Inbound = std::variant<TransportMessage, TransportCloseError>;

    // A message encoded for the current connection, which can take it.
    struct Outgoing {
        std::shared_ptr<WebSocketClientConnection> connection;
        asio::any_io_executor executor;
        std::string frame;
    };
    Outgoing prepareSend(const TransportMessage& message);

    std::shared_ptr<WebSocketClientConnection> prepareConnection(const Url& url, const HttpHeaders& headers,
                                                                 const asio::any_io_executor& caller);
    void finishInbound();

    const TlsOptions tlsOptions_;
    const asio::any_io_executor network_;
    asio::any_io_executor executor_;
    std::mutex lock_;
    std::unique_ptr<EventLoopThread> loop_;
    std::shared_ptr<WebSocketClientConnection> connection_;
    bool connectCalled_ = false;
    bool closeCalled_ = false;
    std::shared_ptr<AsyncStream<Inbound>> inbound_;
    AsyncStream<Inbound>::Continuation inboundContinuation_;
};

}  // namespace veska
