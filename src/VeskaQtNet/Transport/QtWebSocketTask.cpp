#include "VeskaQtNet/Transport/QtWebSocketTask.h"

#include <QByteArray>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QString>
#include <QTimer>
#include <QWebSocket>

#include <system_error>
#include <utility>

#include <asio/awaitable.hpp>

#include "VeskaQtNet/Support/QtSocketError.h"

namespace veska {

namespace {

QSslConfiguration qtSslConfigurationFor(const TlsOptions& options) {
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
    configuration.setProtocol(QSsl::TlsV1_2OrLater);
    if (options.trustedCaFile) {
        // Replaces the system store; a file that cannot be read leaves nothing trusted, so every server fails.
        configuration.setCaCertificates(
            QSslCertificate::fromPath(QString::fromStdString(*options.trustedCaFile), QSsl::Pem));
    }
    return configuration;
}

std::exception_ptr qtClosedLocally() {
    return std::make_exception_ptr(
        std::system_error(std::make_error_code(std::errc::not_connected), "WebSocket connection closed"));
}

std::vector<std::uint8_t> qtBytesOf(const QByteArray& data) {
    const auto* begin = reinterpret_cast<const std::uint8_t*>(data.constData());
    return std::vector<std::uint8_t>(begin, begin + data.size());
}

}  // namespace

QtWebSocketTask::QtWebSocketTask(TlsOptions tlsOptions, std::chrono::milliseconds requestTimeout)
    : QtWebSocketTask(std::move(tlsOptions), requestTimeout, AsyncStream<TransportMessage>::makeStream()) {}

QtWebSocketTask::QtWebSocketTask(TlsOptions tlsOptions, std::chrono::milliseconds requestTimeout, Inbound inbound)
    : tlsOptions_(std::move(tlsOptions)),
      requestTimeout_(requestTimeout),
      inboundContinuation_(std::move(inbound.second)),
      inbound_(std::move(inbound.first)) {}

QtWebSocketTask::~QtWebSocketTask() {
    if (socket_ != nullptr) {
        // Signals capture only a weak reference, so a socket that outlives this object for a moment calls
        // nothing; deleteLater is also the one safe way to let go of it from inside one of its signals.
        socket_->deleteLater();
    }
}

void QtWebSocketTask::open(const QNetworkRequest& request) {
    socket_ = new QWebSocket();
    socket_->setSslConfiguration(qtSslConfigurationFor(tlsOptions_));
    socket_->setMaxAllowedIncomingMessageSize(kMaxInboundMessageBytes);
    socket_->setMaxAllowedIncomingFrameSize(kMaxInboundMessageBytes);

    const std::weak_ptr<QtWebSocketTask> weak = weak_from_this();
    QObject::connect(socket_, &QWebSocket::connected, socket_, [weak] {
        if (const auto self = weak.lock()) {
            self->onConnected();
        }
    });
    QObject::connect(socket_, &QWebSocket::disconnected, socket_, [weak] {
        if (const auto self = weak.lock()) {
            self->end();
        }
    });
    const auto errorSignal = qOverload<QAbstractSocket::SocketError>(&QWebSocket::error);
    QObject::connect(socket_, errorSignal, socket_, [weak](QAbstractSocket::SocketError error) {
        if (const auto self = weak.lock()) {
            self->onSocketError(error);
        }
    });
    QObject::connect(socket_, &QWebSocket::bytesWritten, socket_, [weak] {
        if (const auto self = weak.lock()) {
            self->settleDrainedWrites();
        }
    });
    const AsyncStream<TransportMessage>::Continuation inbound = inboundContinuation_;
    QObject::connect(socket_, &QWebSocket::textMessageReceived, socket_, [inbound](const QString& message) {
        inbound.yield(TransportMessage::text(message.toStdString()));
    });
    QObject::connect(socket_, &QWebSocket::binaryMessageReceived, socket_, [inbound](const QByteArray& message) {
        inbound.yield(TransportMessage::binary(qtBytesOf(message)));
    });
    QTimer::singleShot(requestTimeout_, socket_, [weak] {
        if (const auto self = weak.lock()) {
            self->onTimeout();
        }
    });
    socket_->open(request);
}

Awaitable<void> QtWebSocketTask::write(TransportMessage message) {
    auto [waiter, written] = makeOneShot<std::exception_ptr>();
    enqueue(std::move(message), std::move(written));
    const std::optional<std::exception_ptr> outcome = co_await waiter.wait();
    if (!outcome) {
        throw std::system_error(std::make_error_code(std::errc::not_connected), "WebSocket connection released");
    }
    if (*outcome) {
        std::rethrow_exception(*outcome);
    }
}

void QtWebSocketTask::enqueue(TransportMessage message, OneShotResumer<std::exception_ptr> written) {
    if (ended_) {
        written.resume(writeFailure_);
        return;
    }
    if (localClose_) {
        // Closing: the socket takes no more messages, and the end that follows will say so.
        written.resume(qtClosedLocally());
        return;
    }
    UnsentMessage unsent{std::move(message), std::move(written)};
    if (!connected_) {
        // Qt drops what is written before the handshake is done; these wait for it instead.
        unsent_.push_back(std::move(unsent));
        return;
    }
    writeNow(std::move(unsent));
}

void QtWebSocketTask::writeNow(UnsentMessage unsent) {
    qint64 expected = 0;
    qint64 accepted = 0;
    if (unsent.message.isText()) {
        const QString text = QString::fromStdString(unsent.message.textValue());
        expected = static_cast<qint64>(text.toUtf8().size());
        accepted = socket_->sendTextMessage(text);
    } else {
        const auto& bytes = unsent.message.bytes();
        const QByteArray data(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
        expected = data.size();
        accepted = socket_->sendBinaryMessage(data);
    }
    if (accepted != expected) {
        unsent.written.resume(
            std::make_exception_ptr(qtSocketError(socket_->error(), socket_->errorString().toStdString())));
        return;
    }
    undrained_.push_back(std::move(unsent.written));
    settleDrainedWrites();
}

// Sends run one at a time (the transport's serial sender), so an empty write buffer means the waiting message
// is out, whatever control frames Qt wrote around it.
void QtWebSocketTask::settleDrainedWrites() {
    if (undrained_.empty() || socket_->bytesToWrite() > 0) {
        return;
    }
    auto drained = std::move(undrained_);
    undrained_.clear();
    for (auto& written : drained) {
        written.resume(nullptr);
    }
}

void QtWebSocketTask::onConnected() {
    connected_ = true;
    auto waiting = std::move(unsent_);
    unsent_.clear();
    for (auto& unsent : waiting) {
        if (ended_) {
            unsent.written.resume(writeFailure_);
        } else {
            writeNow(std::move(unsent));
        }
    }
}

void QtWebSocketTask::onSocketError(QAbstractSocket::SocketError error) {
    if (!socketError_) {
        socketError_ = error;
        socketErrorText_ = socket_->errorString().toStdString();
    }
    // Some failures (an unusable URL, a refused connection) leave the socket unconnected without a
    // disconnected signal.
    if (socket_->state() == QAbstractSocket::UnconnectedState) {
        end();
    }
}

void QtWebSocketTask::onTimeout() {
    if (connected_ || ended_) {
        return;
    }
    timedOut_ = true;
    socket_->abort();
    end();
}

void QtWebSocketTask::cancel(std::uint16_t code, std::optional<std::string> reason) {
    if (ended_ || socket_ == nullptr) {
        return;
    }
    localClose_ = TransportCloseError(code, reason);
    if (connected_ && socket_->state() == QAbstractSocket::ConnectedState) {
        socket_->close(static_cast<QWebSocketProtocol::CloseCode>(code), QString::fromStdString(reason.value_or("")));
    } else {
        // A close frame is only meaningful after the upgrade; before it the connection is just dropped.
        socket_->abort();
        end();
    }
}

void QtWebSocketTask::abort() {
    if (socket_ != nullptr) {
        socket_->abort();
        end();
    }
}

TransportCloseError QtWebSocketTask::closeErrorAtEnd() const {
    if (connected_ && !socketError_) {
        // Ended without a socket failure after the upgrade: by a close handshake, whose code and reason the
        // socket keeps (the peer's, or ours when we closed first).
        const QString reason = socket_->closeReason();
        return TransportCloseError(static_cast<std::uint16_t>(socket_->closeCode()),
                                   reason.isEmpty() ? std::nullopt : std::optional<std::string>(reason.toStdString()));
    }
    if (localClose_) {
        return *localClose_;
    }
    if (timedOut_) {
        return TransportCloseError(1006, kRequestTimedOut);
    }
    return TransportCloseError(1006, socketErrorText_.empty() ? std::string(TransportCloseError::kConnectionClosed)
                                                              : socketErrorText_);
}

std::exception_ptr QtWebSocketTask::writeFailureAtEnd() const {
    if (socketError_) {
        return std::make_exception_ptr(qtSocketError(*socketError_, socketErrorText_));
    }
    if (timedOut_) {
        return std::make_exception_ptr(qtSocketError(QAbstractSocket::SocketTimeoutError, kRequestTimedOut));
    }
    return qtClosedLocally();
}

void QtWebSocketTask::end() {
    if (ended_) {
        return;
    }
    ended_ = true;
    if (!socketError_ && !connected_ && socket_->error() != QAbstractSocket::UnknownSocketError) {
        // A connection that never came up (refused, host not found) reports its state change before its error.
        socketError_ = socket_->error();
        socketErrorText_ = socket_->errorString().toStdString();
    }
    writeFailure_ = writeFailureAtEnd();
    {
        std::lock_guard guard(lock_);
        endedWith_ = closeErrorAtEnd();
    }
    // Messages that arrived before the end are still delivered; the end comes after them.
    inboundContinuation_.finish();
    auto unsent = std::move(unsent_);
    unsent_.clear();
    for (auto& waiting : unsent) {
        waiting.written.resume(writeFailure_);
    }
    auto undrained = std::move(undrained_);
    undrained_.clear();
    for (auto& written : undrained) {
        written.resume(writeFailure_);
    }
}

Awaitable<TransportMessage> QtWebSocketTask::receive() {
    std::optional<TransportMessage> next = co_await inbound_.next();
    if (!next) {
        throw endedError();
    }
    co_return std::move(*next);
}

TransportCloseError QtWebSocketTask::endedError() {
    std::lock_guard guard(lock_);
    if (endedWith_) {
        return *endedWith_;
    }
    // The stream ended without the connection ending: a cancelled receive ended it for good.
    return TransportCloseError(1000, TransportCloseError::kStreamFinished);
}

}  // namespace veska
