#include "VeskaNet/WebSocket/WebSocketClientConnection.h"

#include <asio/experimental/as_tuple.hpp>
#include <asio/co_spawn.hpp>
#include <asio/ssl/error.hpp>
#include <asio/use_awaitable.hpp>

#include <array>
#include <chrono>
#include <system_error>
#include <variant>
#include <vector>

#include "VeskaCore/Support/Unicode.h"
#include "VeskaNet/WebSocket/ClientFrameEncoder.h"
#include "VeskaNet/WebSocket/UpgradeReplyReader.h"
#include "VeskaNet/WebSocket/UpgradeRequest.h"

namespace veska {

namespace {

constexpr auto useAwaitableConnectionTuple = asio::experimental::as_tuple(asio::use_awaitable);

bool isEndOfStream(const std::error_code& error) {
    return error == asio::error::eof || error == asio::ssl::error::stream_truncated ||
           error == asio::error::operation_aborted;
}

TransportCloseError refusal(const UpgradeReplyReader::Refused& refused) {
    if (refused.status == 426) {
        const std::string& body = refused.body ? *refused.body : std::string();
        return TransportCloseError(1008, TransportCloseError::kClientOutdated, 426,
                                   std::vector<std::uint8_t>(body.begin(), body.end()));
    }
    if (refused.status == 403) {
        return TransportCloseError(1008, TransportCloseError::kForbiddenOrigin, 403);
    }
    return TransportCloseError(1008, TransportCloseError::kHandshakeFailedPrefix + std::to_string(refused.status),
                               refused.status);
}

// How long close() waits for its close frame to be written before ending the connection without it.
constexpr std::chrono::milliseconds kCloseFrameTimeout{2000};

TransportCloseError connectionClosed() { return TransportCloseError(1006, TransportCloseError::kConnectionClosed); }

}  // namespace

WebSocketClientConnection::WebSocketClientConnection(asio::any_io_executor executor, WebSocketTarget target,
                                                     HttpHeaders headers, TlsOptions tlsOptions,
                                                     Callbacks callbacks)
    : executor_(executor),
      target_(std::move(target)),
      headers_(std::move(headers)),
      callbacks_(std::move(callbacks)),
      stream_(executor, std::move(tlsOptions)),
      settled_(executor, asio::steady_timer::time_point::max()),
      writeTurn_(executor, asio::steady_timer::time_point::max()) {}

WebSocketClientConnection::~WebSocketClientConnection() = default;

asio::awaitable<void> WebSocketClientConnection::establish() {
    auto self = shared_from_this();
    asio::co_spawn(settled_.get_executor(), run(self), [self](std::exception_ptr failure) {
        if (failure) {
            self->settle(failure);
        }
    });
    if (!outcome_) {
        co_await settled_.async_wait(useAwaitableConnectionTuple);
    }
    if (outcome_ && *outcome_) {
        std::rethrow_exception(*outcome_);
    }
}

asio::awaitable<void> WebSocketClientConnection::run(std::shared_ptr<WebSocketClientConnection> self) {
    try {
        co_await self->handshake();
    } catch (...) {
        self->settle(std::current_exception());
    }
}

asio::awaitable<void> WebSocketClientConnection::handshake() {
    const auto security = target_.useTLS ? StreamSecurity::tls : StreamSecurity::plain;
    const auto openError = co_await stream_.open(target_.host, target_.port, security);
    if (openError) {
        throw std::system_error(openError);
    }
    if (closed_) {
        co_return;
    }
    const std::string key = UpgradeRequest::makeKey();
    const std::string request = UpgradeRequest::write(target_.host, target_.port, target_.path, headers_, key);
    const auto writeError = co_await stream_.writeAll(asio::buffer(request));
    if (writeError) {
        throw std::system_error(writeError);
    }

    UpgradeReplyReader reader(key);
    std::array<char, 16384> buffer;
    while (!closed_) {
        std::size_t received = 0;
        const auto error = co_await stream_.readSome(asio::buffer(buffer), received);
        if (closed_) {
            co_return;
        }
        std::optional<UpgradeReplyReader::Outcome> outcome;
        if (received > 0) {
            outcome = reader.feed(std::string_view(buffer.data(), received));
        }
        if (!outcome && error) {
            outcome = reader.finish();
            if (!isEndOfStream(error) && !std::holds_alternative<UpgradeReplyReader::Refused>(*outcome)) {
                throw std::system_error(error);
            }
        }
        if (!outcome) {
            continue;
        }
        if (auto* accepted = std::get_if<UpgradeReplyReader::Accepted>(&*outcome)) {
            upgraded_ = true;
            settle(nullptr);
            co_await readFrames(std::move(accepted->leftover));
            co_return;
        }
        if (const auto* refused = std::get_if<UpgradeReplyReader::Refused>(&*outcome)) {
            throw refusal(*refused);
        }
        if (const auto* invalid = std::get_if<UpgradeReplyReader::Invalid>(&*outcome)) {
            throw std::system_error(invalid->error);
        }
        throw connectionClosed();
    }
}

asio::awaitable<void> WebSocketClientConnection::readFrames(std::string leftover) {
    decoder_.append(leftover);
    const bool stillOpen = co_await dispatchEvents();
    if (!stillOpen) {
        co_return;
    }
    std::vector<char> buffer(65536);
    while (!closed_) {
        std::size_t received = 0;
        const auto error = co_await stream_.readSome(asio::buffer(buffer), received);
        if (closed_) {
            co_return;
        }
        if (received > 0 && !decoder_.finished()) {
            decoder_.append(std::string_view(buffer.data(), received));
            const bool open = co_await dispatchEvents();
            if (!open) {
                co_return;
            }
        }
        if (error) {
            if (!isEndOfStream(error)) {
                callbacks_.onClose(TransportCloseError(1006, error.message()));
            }
            shutDown();
            reportConnectionClosed();
            co_return;
        }
    }
}

asio::awaitable<bool> WebSocketClientConnection::dispatchEvents() {
    while (auto event = decoder_.next()) {
        if (auto* message = std::get_if<ClientFrameDecoder::Message>(&*event)) {
            if (message->opcode == WebSocketOpcode::text) {
                callbacks_.onMessage(TransportMessage::text(unicode::decodeLossy(message->payload)));
            } else {
                callbacks_.onMessage(TransportMessage::binary(
                    std::vector<std::uint8_t>(message->payload.begin(), message->payload.end())));
            }
        } else if (auto* ping = std::get_if<ClientFrameDecoder::Ping>(&*event)) {
            // Not awaited: a server that stops reading must not stop us from reading.
            auto self = shared_from_this();
            asio::co_spawn(settled_.get_executor(),
                           self->writeFrame(ClientFrameEncoder::encode(WebSocketOpcode::pong, ping->payload)),
                           [self](std::exception_ptr) {
                               // A pong that cannot be written means the connection is going down; the
                               // read side reports that.
                           });
        } else if (auto* close = std::get_if<ClientFrameDecoder::Close>(&*event)) {
            std::optional<std::string> reason;
            if (close->reason) {
                reason = unicode::decodeLossy(*close->reason);
            }
            callbacks_.onClose(TransportCloseError(close->code, std::move(reason)));
        } else {
            const auto& violation = std::get<ClientFrameDecoder::ProtocolError>(*event);
            callbacks_.onClose(TransportCloseError(1006, violation.error.message()));
            if (!closeFrameSent_) {
                closeFrameSent_ = true;
                std::string closeFrame = ClientFrameEncoder::encode(
                    WebSocketOpcode::close, WebSocketFraming::closePayload(violation.closeCode, ""));
                try {
                    co_await writeFrame(std::move(closeFrame));
                } catch (const std::exception&) {
                    // The connection is being closed either way.
                }
            }
            shutDown();
            reportConnectionClosed();
            co_return false;
        }
    }
    co_return true;
}

asio::awaitable<void> WebSocketClientConnection::writeFrame(std::string frame) {
    auto self = shared_from_this();
    // Tickets keep frames in the order their writes reached the loop, also when several wait at once.
    const std::uint64_t ticket = nextWriteTicket_++;
    while (ticket != servingWriteTicket_ && !closed_) {
        co_await writeTurn_.async_wait(useAwaitableConnectionTuple);
    }
    if (closed_ || !upgraded_) {
        advanceWriteTurn(ticket);
        throw TransportCloseError(1006, TransportCloseError::kNotConnected);
    }
    const auto error = co_await stream_.writeAll(asio::buffer(frame));
    advanceWriteTurn(ticket);
    if (error) {
        throw std::system_error(error);
    }
}

void WebSocketClientConnection::advanceWriteTurn(std::uint64_t ticket) {
    if (ticket == servingWriteTicket_) {
        ++servingWriteTicket_;
        writeTurn_.cancel();
    }
}

asio::awaitable<void> WebSocketClientConnection::closeWithFrame(std::string closeFrame) {
    auto self = shared_from_this();
    if (upgraded_ && !closed_ && !closeFrameSent_) {
        closeFrameSent_ = true;
        // A peer that stopped reading would hold the frame (and the caller) behind earlier writes for good.
        asio::steady_timer giveUp(executor_, kCloseFrameTimeout);
        giveUp.async_wait([self](std::error_code error) {
            if (!error) {
                self->abort();
            }
        });
        try {
            co_await writeFrame(std::move(closeFrame));
        } catch (const std::exception&) {
            // Closing goes on whatever became of the frame.
        }
        giveUp.cancel();
    }
    abort();
}

void WebSocketClientConnection::abort() {
    settle(std::make_exception_ptr(connectionClosed()));
    shutDown();
    if (upgraded_) {
        reportConnectionClosed();
    }
}

void WebSocketClientConnection::settle(std::exception_ptr failure) {
    if (outcome_) {
        return;
    }
    outcome_ = failure;
    if (failure) {
        shutDown();
    }
    settled_.cancel();
}

void WebSocketClientConnection::shutDown() {
    if (closed_) {
        return;
    }
    closed_ = true;
    stream_.close();
    writeTurn_.cancel();
}

void WebSocketClientConnection::reportConnectionClosed() {
    if (!closedReported_) {
        closedReported_ = true;
        callbacks_.onClose(connectionClosed());
    }
}

}  // namespace veska
