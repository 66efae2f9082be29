#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "VeskaCore/Transport/SerialSender.h"
#include "VeskaCore/Transport/VeskaTransport.h"
#include "VeskaQtNet/Transport/QtWebSocketSession.h"

namespace veska {

class QtWebSocketTask;

// A second WebSocket transport ("ws" and "wss"), on Qt WebSockets and Qt's TLS stack, whose sockets live on
// the session's socket thread. The application's take controller uses NetWebSocketTransport; this one keeps
// the contract with the behaviour of a platform WebSocket client:
// - connect() only starts the opening handshake and returns at once; it never fails. A refused upgrade, an
//   unreachable host, a failed TLS verification or the session's request timeout show in the next receive()
//   (a TransportCloseError without httpStatus) and send() (a std::system_error).
// - Sends run one at a time in call order (SerialSender); each returns when its message was handed to the
//   network. Sends made before the handshake is done wait for it.
// - receive() fails with the close handshake's code and reason (the reason absent when empty), with the code
//   and reason of our own close(), or with 1006 and Qt's description of the failure. Inbound messages over
//   1,048,576 bytes end the connection with 1009. Before connect(), send() and receive() fail with 1006
//   "WebSocket task not initialized".
// - close() sends the close frame with the code and reason (an open connection) or drops the connection (one
//   still in its handshake) and returns at once; it never fails.
// - Dropping the transport, or a second connect(), drops the earlier connection without a close frame.
//
// Thread-safe: one lock guards the current connection and is never held across a wait; callers may be on any
// thread, including the socket thread itself.
class QtWebSocketTransport final : public VeskaTransport {
public:
    explicit QtWebSocketTransport(QtWebSocketSession session);
    ~QtWebSocketTransport() override;
    QtWebSocketTransport(const QtWebSocketTransport&) = delete;
    QtWebSocketTransport& operator=(const QtWebSocketTransport&) = delete;

    // A new, empty transport for every connection attempt, all on the same session.
    static std::function<std::shared_ptr<VeskaTransport>()> factory(QtWebSocketSession session);

    Awaitable<void> connect(const Url& url, const HttpHeaders& headers) override;
    Awaitable<void> send(TransportMessage message) override;
    Awaitable<TransportMessage> receive() override;
    Awaitable<void> close(std::uint16_t code, std::optional<std::string> reason) override;

private:
    std::shared_ptr<QtWebSocketTask> currentTask();
    std::shared_ptr<QtWebSocketTask> startTask(const Url& url, const HttpHeaders& headers);
    void retire(std::shared_ptr<QtWebSocketTask> task) const;

    const QtWebSocketSession session_;
    std::mutex lock_;
    std::shared_ptr<QtWebSocketTask> task_;
    SerialSender sender_;
};

}  // namespace veska
