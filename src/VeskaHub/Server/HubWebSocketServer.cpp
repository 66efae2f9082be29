#include "VeskaHub/Server/HubWebSocketServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <unordered_map>
#include <utility>

#include "VeskaHub/Server/HubStreamServerCore.h"
#include "VeskaHub/Server/LoopbackPeerOwner.h"
#include "VeskaHub/WebSocket/HubWordChannel.h"
#include "VeskaHub/WebSocket/WebSocketFrame.h"
#include "VeskaHub/WebSocket/WebSocketHandshake.h"
#include "VeskaHub/WebSocket/WebSocketReader.h"

namespace veska {

namespace hub_websocket_server_detail {

using hub_server_detail::CloseCause;

class WebSocketServerImpl final : public hub_server_detail::StreamServerCore {
public:
    WebSocketServerImpl(asio::io_context& io, asio::any_io_executor mainExecutor)
        : StreamServerCore(io, std::move(mainExecutor), HubWordChannel::firstConnectionId - 1) {}

    // Written by the owner's start() before listening begins, read on the strand afterwards.
    std::uint16_t boundPort = 0;

protected:
    // Any local user can reach a loopback port: only our own user's processes may receive dictated text.
    bool admit(int fd) override {
        // An owner that cannot be determined is refused just like a foreign one.
        auto owner = loopbackPeerOwner(fd);
        return owner && *owner == ::getuid();
    }

    void opened(int id) override {
        auto [entry, inserted] = sessions_.try_emplace(id, strand());
        (void)inserted;
        entry->second.handshakeTimer.expires_after(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(HubWordChannel::handshakeTimeoutSeconds)));
        entry->second.handshakeTimer.async_wait(
            [self = std::static_pointer_cast<WebSocketServerImpl>(shared_from_this()),
             id](const std::error_code& error) {
                if (error) {
                    return;
                }
                // Cancelling the timer cannot recall a handler already queued, so the session is
                // looked up again and a finished handshake is left alone.
                auto found = self->sessions_.find(id);
                if (found != self->sessions_.end() && !found->second.handshaked) {
                    self->close(id, CloseCause::ended);
                }
            });
    }

    void received(int id, std::string_view bytes) override {
        auto found = sessions_.find(id);
        if (found == sessions_.end()) {
            return;
        }
        Session& session = found->second;
        if (session.handshaked) {
            processFrames(id, bytes);
            return;
        }
        session.head.append(bytes);
        const auto end = WebSocketHandshake::findEndOfHead(session.head);
        if (!end) {
            if (session.head.size() > WebSocketHandshake::maxHeadSize) {
                write(id, std::string(WebSocketHandshake::refusalResponse), AfterWrite::close);
            }
            return;
        }
        // A client may send frames right behind its head: with 300 bytes buffered and an end of
        // 280, head gets 280 bytes and rest the 20 that belong to the reader.
        const std::string head = session.head.substr(0, *end);
        const std::string rest = session.head.substr(*end);
        const HandshakeResult result = WebSocketHandshake::validate(head, HubWordChannel::expectedHost(boundPort));
        if (!result.isAccepted()) {
            write(id, std::string(WebSocketHandshake::refusalResponse), AfterWrite::close);
            return;
        }
        write(id, std::string(result.responseBytes()));
        // A failed write closes the connection, and closed() then erases the session; the session
        // reference may be used below only if the connection still reads.
        if (!isReading(id)) {
            return;
        }
        session.handshaked = true;
        session.head.clear();
        session.head.shrink_to_fit();
        session.handshakeTimer.cancel();
        // Posted before the frames in rest are handled, so the owner is told of the connection
        // ahead of its first message.
        gate().connected(id);
        if (!rest.empty()) {
            processFrames(id, rest);
        }
    }

    void closed(int id, CloseCause cause) override {
        auto found = sessions_.find(id);
        if (found == sessions_.end()) {
            return;
        }
        const bool wasOpen = found->second.handshaked;
        found->second.handshakeTimer.cancel();
        sessions_.erase(found);
        // The owner hears only of connections it was told about.
        if (cause == CloseCause::stopped || !wasOpen) {
            return;
        }
        gate().disconnected(id);
        if (cause == CloseCause::stalled) {
            gate().stalled(id);
        }
    }

private:
    struct Session {
        explicit Session(Strand& strand) : handshakeTimer(strand) {}
        std::string head;
        bool handshaked = false;
        WebSocketReader reader;
        asio::steady_timer handshakeTimer;
    };

    void processFrames(int id, std::string_view bytes) {
        auto found = sessions_.find(id);
        if (found == sessions_.end()) {
            return;
        }
        WebSocketReader& reader = found->second.reader;
        auto events = reader.append(bytes);
        // A violation drops what came with it. A peer's orderly close does not: a client that sends its last
        // message and closes at once (an add-in reporting a take inserted, then leaving) often has both
        // frames arrive in one read, and that message must still count.
        if (reader.isClosed() && !reader.closedByPeer()) {
            write(id, WebSocketFrame::encodeClose(*reader.closeCode()), AfterWrite::close);
            return;
        }
        for (const auto& event : events) {
            if (const auto* text = event.as<WebSocketReader::Event::Text>()) {
                // Text that does not decode as a hub message is skipped, and the connection stays
                // open.
                if (auto message = HubMessage::decode(text->text)) {
                    gate().message(id, std::move(*message));
                }
            } else if (const auto* ping = event.as<WebSocketReader::Event::Ping>()) {
                write(id, WebSocketFrame::encodePong(ping->payload));
                // The pong may have failed and closed the connection; the session and the reader
                // reference are then gone, so nothing below may run.
                if (!isReading(id)) {
                    return;
                }
            }
        }
        // The peer's own close is answered only after the messages that came with it have been
        // posted.
        if (reader.isClosed()) {
            write(id, WebSocketFrame::encodeClose(*reader.closeCode()), AfterWrite::close);
        }
    }

    std::unordered_map<int, Session> sessions_;
};

}  // namespace hub_websocket_server_detail

class HubWebSocketServer::Impl {
public:
    std::shared_ptr<hub_websocket_server_detail::WebSocketServerImpl> core;
    bool listening = false;
};

HubWebSocketServer::HubWebSocketServer(std::uint16_t port, asio::io_context& io, asio::any_io_executor mainExecutor)
    : configuredPort_(port), impl_(std::make_shared<Impl>()) {
    impl_->core = std::make_shared<hub_websocket_server_detail::WebSocketServerImpl>(io, std::move(mainExecutor));
}

HubWebSocketServer::~HubWebSocketServer() { stop(); }

void HubWebSocketServer::setCallbacks(HubServerCallbacks callbacks) { impl_->core->gate().set(std::move(callbacks)); }

// A second call while listening changes nothing and succeeds; after stop() a new socket is bound,
// and connection ids carry on from where they were.
Result<Ok, std::string> HubWebSocketServer::start() {
    if (impl_->listening) {
        return Ok{};
    }
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return fail(std::to_string(errno));
    }
    // Lets the port be bound again while connections from an earlier run are still in TIME_WAIT.
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(configuredPort_);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 128) != 0) {
        // Saved at once because close() may overwrite errno.
        const int code = errno;
        ::close(fd);
        return fail(std::to_string(code));
    }
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    boundPort_ = ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length) == 0 ? ntohs(bound.sin_port)
                                                                                      : configuredPort_;
    // The port and the open gate must be in place before listen(): the strand reads boundPort for
    // the Host check, and a connection reported to a closed gate would be lost to the owner.
    impl_->core->boundPort = boundPort_;
    impl_->core->gate().open();
    impl_->core->listen(fd);
    impl_->listening = true;
    return Ok{};
}

void HubWebSocketServer::send(const HubMessage& message, int connectionId) {
    // No frame means the message could not be encoded as WebSocket text, and it is dropped without
    // a report.
    auto frame = WebSocketFrame::encodeText(message.encode());
    if (!frame) {
        return;
    }
    impl_->core->queueWrite(connectionId, std::move(*frame));
}

void HubWebSocketServer::stop() {
    // shutDown() copes with an absent listener, so stopping twice or before start() is allowed.
    impl_->core->shutDown();
    impl_->listening = false;
}

}  // namespace veska
