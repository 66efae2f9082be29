#pragma once

#include <QAbstractSocket>
#include <QNetworkRequest>

#include <chrono>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "VeskaCore/Runtime/AsyncStream.h"
#include "VeskaCore/Runtime/OneShot.h"
#include "VeskaCore/Transport/TransportCloseError.h"
#include "VeskaCore/Transport/TransportMessage.h"
#include "VeskaNet/Io/TlsOptions.h"

class QWebSocket;

namespace veska {

// One WebSocket connection on a QWebSocket, with what waits on it: the sends not yet written or not yet handed
// to the network, and the stream of received messages that ends with the connection.
//
// Threads: open(), write(), cancel() and abort() run on the socket thread (the thread whose Qt event loop
// delivers the socket's signals), and so does the destructor whenever that loop still runs: the owner hands its
// last reference there. receive() may be awaited from any thread, by one task at a time.
//
// Errors: receive() ends with the TransportCloseError that describes the connection's end (the close code and
// reason of a close handshake, the local close's, or 1006 with Qt's description of the failure), every time it
// is called after that end. write() fails with a std::system_error (qtSocketError) once the connection failed,
// and with std::errc::not_connected after a local close.
class QtWebSocketTask final : public std::enable_shared_from_this<QtWebSocketTask> {
public:
    // Inbound messages over this size end the connection with close code 1009, as the other transport does.
    static constexpr std::uint64_t kMaxInboundMessageBytes = 1048576;
    static constexpr const char* kRequestTimedOut = "The request timed out";

    QtWebSocketTask(TlsOptions tlsOptions, std::chrono::milliseconds requestTimeout);
    ~QtWebSocketTask();
    QtWebSocketTask(const QtWebSocketTask&) = delete;
    QtWebSocketTask& operator=(const QtWebSocketTask&) = delete;

    // Socket thread. Starts the opening handshake; failures show only in write() and receive().
    void open(const QNetworkRequest& request);
    // Socket thread. Writes the message once the handshake is done and returns when the socket has handed all
    // of it to the network (or to the TLS layer).
    Awaitable<void> write(TransportMessage message);
    // Socket thread. An open connection sends a close frame with the code and reason and ends; one still in its
    // handshake is dropped. Later receives fail with this code and reason. Does nothing once the connection ended.
    void cancel(std::uint16_t code, std::optional<std::string> reason);
    // Socket thread. Drops the connection without a close frame.
    void abort();

    // Any thread. The next message in arrival order, waiting as long as none has arrived.
    Awaitable<TransportMessage> receive();

private:
    using Inbound = std::pair<AsyncStream<TransportMessage>, AsyncStream<TransportMessage>::Continuation>;
    QtWebSocketTask(TlsOptions tlsOptions, std::chrono::milliseconds requestTimeout, Inbound inbound);

    struct UnsentMessage {
        TransportMessage message;
        OneShotResumer<std::exception_ptr> written;
    };

    void enqueue(TransportMessage message, OneShotResumer<std::exception_ptr> written);
    void writeNow(UnsentMessage unsent);
    void settleDrainedWrites();
    void onConnected();
    void onSocketError(QAbstractSocket::SocketError error);
    void onTimeout();
    void end();
    TransportCloseError closeErrorAtEnd() const;
    std::exception_ptr writeFailureAtEnd() const;
    TransportCloseError endedError();

    const TlsOptions tlsOptions_;
    const std::chrono::milliseconds requestTimeout_;

    // Socket thread only.
    QWebSocket* socket_ = nullptr;
    bool connected_ = false;
    bool ended_ = false;
    bool timedOut_ = false;
    std::optional<QAbstractSocket::SocketError> socketError_;
    std::string socketErrorText_;
    std::optional<TransportCloseError> localClose_;
    std::deque<UnsentMessage> unsent_;
    std::vector<OneShotResumer<std::exception_ptr>> undrained_;
    std::exception_ptr writeFailure_;
    AsyncStream<TransportMessage>::Continuation inboundContinuation_;

    // Any thread.
    AsyncStream<TransportMessage> inbound_;
    std::mutex lock_;
    std::optional<TransportCloseError> endedWith_;
};

}  // namespace veska
