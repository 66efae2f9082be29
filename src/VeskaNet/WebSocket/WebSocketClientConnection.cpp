/*
 * Runs one client WebSocket connection, from opening the stream to the last callback. establish()
 * spawns run(), which performs the handshake and then stays in the read loop, where decoded events
 * reach the callbacks. Outgoing frames enter through handOver() and enqueueFrame(), and share the
 * socket with pongs and close frames by write tickets. The plain members are meant to be touched
 * on the executor; the atomics and the locked send failure serve callers elsewhere. shutDown()
 * sets closed_ and wakes the waiters, which recheck it.
 */
#include "VeskaNet/WebSocket/WebSocketClientConnection.h"

#include <array>
#include <chrono>
#include <iterator>
#include <system_error>
#include <typeinfo>
#include <variant>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/post.hpp>
#include <asio/ssl/error.hpp>
#include <asio/strand.hpp>
#include <asio/use_awaitable.hpp>

#include "VeskaCore/Model/ApiCompat.h"
#include "VeskaCore/Support/Unicode.h"
#include "VeskaNet/WebSocket/ClientFrameEncoder.h"
#include "VeskaNet/WebSocket/UpgradeReplyReader.h"
#include "VeskaNet/WebSocket/UpgradeRequest.h"

namespace veska {

namespace {

// Makes a wait return its error instead of throwing it, since being cancelled is the normal way
// these timers wake a coroutine.
constexpr auto useAwaitableConnectionTuple = asio::experimental::as_tuple(asio::use_awaitable);

// Ends that are not reported as errors of their own: the peer's end of stream, a TLS stream cut
// without its closing alert, and an operation cancelled on this side.
bool isEndOfStream(const std::error_code& error) {
    return error == asio::error::eof || error == asio::ssl::error::stream_truncated ||
           error == asio::error::operation_aborted;
}

TransportCloseError refusal(const UpgradeReplyReader::Refused& refused) {
    if (refused.status == 426) {
        // The conditional yields a temporary string, which the reference keeps alive to the end of
        // the block.
        const std::string& body = refused.body ? *refused.body : std::string();
        return TransportCloseError(1008, std::string(ApiCompat::clientOutdatedError), 426,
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

// A failed establish() as the receive side reports it: refusals as they are, anything else as an abnormal end
// carrying its text.
TransportCloseError failureAsClose(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const TransportCloseError& error) {
        return error;
    } catch (const std::exception& error) {
        return TransportCloseError(1006, std::string(error.what()));
    } catch (...) {
        return connectionClosed();
    }
}

}  // namespace

// The three timers serve as condition variables: set to the largest time point, they are not meant
// to expire, and cancel() wakes whoever waits. A cancel() is not remembered for later waiters, so
// each wait is preceded by a test of its condition.
WebSocketClientConnection::WebSocketClientConnection(asio::any_io_executor executor, WebSocketTarget target,
                                                     HttpHeaders headers, TlsOptions tlsOptions, Callbacks callbacks)
    : executor_(executor),
      target_(std::move(target)),
      headers_(std::move(headers)),
      callbacks_(std::move(callbacks)),
      stream_(executor, std::move(tlsOptions)),
      settled_(executor, asio::steady_timer::time_point::max()),
      writeTurn_(executor, asio::steady_timer::time_point::max()),
      room_(executor, asio::steady_timer::time_point::max()) {}

WebSocketClientConnection::~WebSocketClientConnection() = default;

// Starts the connection and waits only until the handshake is decided; run() goes on afterwards.
// An engaged outcome_ holding a null pointer means success, one holding an exception is rethrown
// to the caller.
asio::awaitable<void> WebSocketClientConnection::establish() {
    auto self = shared_from_this();
    asio::co_spawn(settled_.get_executor(), run(self), [self](std::exception_ptr failure) {
        if (failure) {
            self->settle(failure);
        }
    });
    // If run() has settled already, its cancel() is past and waiting would not end.
    if (!outcome_) {
        co_await settled_.async_wait(useAwaitableConnectionTuple);
    }
    if (outcome_ && *outcome_) {
        std::rethrow_exception(*outcome_);
    }
}

// Covers the connection's whole life. Holding self as a parameter keeps the object alive for as
// long as the coroutine exists. A failed handshake reaches both the waiter in establish(), through
// settle(), and onClose; reportEnd() comes last, after the closing reports made here.
asio::awaitable<void> WebSocketClientConnection::run(std::shared_ptr<WebSocketClientConnection> self) {
    std::exception_ptr failure;
    try {
        co_await self->handshake();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // A failure after abort() is the abort's own doing: the caller asked for the end and hears no more.
        const bool abortedBefore = self->outcome_.has_value();
        self->settle(failure);
        if (!abortedBefore && !self->upgraded_) {
            self->callbacks_.onClose(failureAsClose(failure));
        }
    }
    // The read side is over, so is the connection: a receive waiting for it must learn so.
    self->shutDown();
    if (self->upgraded_) {
        self->reportConnectionClosed();
    }
    self->reportEnd();
}

// Opens the stream, writes the request and reads until the reply is judged. closed_ is tested
// again after waits because abort() can run while this coroutine is suspended. After an upgrade it
// does not return until reading is over.
asio::awaitable<void> WebSocketClientConnection::handshake() {
    const auto security = target_.useTLS ? StreamSecurity::tls : StreamSecurity::plain;
    const auto openError = co_await stream_.open(target_.host, target_.port, security);
    if (openError) {
        throw stream_.openFailure(openError);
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
        // The bytes are judged before the error, since the last read may bring both.
        if (received > 0) {
            outcome = reader.feed(std::string_view(buffer.data(), received));
        }
        if (!outcome && error) {
            outcome = reader.finish();
            // A refusal wins over the read error: a 426 whose body was cut off by a connection
            // reset is still reported as 426. Otherwise an error that is not a plain end of stream
            // is thrown as itself, with its own text.
            if (!isEndOfStream(error) && !std::holds_alternative<UpgradeReplyReader::Refused>(*outcome)) {
                throw std::system_error(error);
            }
        }
        if (!outcome) {
            continue;
        }
        if (auto* accepted = std::get_if<UpgradeReplyReader::Accepted>(&*outcome)) {
            // Set before settle(), because the caller it wakes may send at once, and
            // enqueueFrame() and writeFrame() reject frames while upgraded_ is false.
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
        // Only Lost remains here.
        throw connectionClosed();
    }
}

asio::awaitable<void> WebSocketClientConnection::readFrames(std::string leftover) {
    // Frames that came in the same read as the reply are handled first; otherwise they would sit
    // unseen until the server sent something more.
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
        // After a close frame the loop keeps reading only to notice the end of the stream, and
        // drops the bytes.
        if (received > 0 && !decoder_.finished()) {
            decoder_.append(std::string_view(buffer.data(), received));
            const bool open = co_await dispatchEvents();
            if (!open) {
                co_return;
            }
        }
        if (error) {
            // An unusual error gives onClose its text first; reportConnectionClosed() then adds
            // the general closing report, unless the peer's close frame has arrived.
            if (!isEndOfStream(error)) {
                callbacks_.onClose(TransportCloseError(1006, error.message()));
            }
            shutDown();
            reportConnectionClosed();
            co_return;
        }
    }
}

// Delivers what the decoder has ready, in order. Returns false only after a protocol violation,
// when the connection has been shut down; after a close frame it returns true, so that the caller
// reads on until the stream ends.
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
            // Keeps reportConnectionClosed() from adding a second close report after this one.
            closeReceived_ = true;
            // Nothing may follow our close frame, so sends fail from now on, whenever that frame goes out.
            recordSendFailure(std::make_exception_ptr(TransportCloseError(1006, TransportCloseError::kNotConnected)));
            // Spawned, not awaited: a pong spawned for a ping before the close goes out before the answer.
            auto self = shared_from_this();
            asio::co_spawn(settled_.get_executor(), self->answerClose(close->code), [self](std::exception_ptr) {
                // Answering never fails; the connection ends either way.
            });
            co_return true;
        } else {
            const auto& violation = std::get<ClientFrameDecoder::ProtocolError>(*event);
            callbacks_.onClose(TransportCloseError(1006, violation.error.message()));
            // The peer is told 1002 or 1009, while the callback above gets 1006. The flag is set
            // before the wait, so a close running meanwhile does not send a second close frame.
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

// Writes one frame when its turn comes. With both counters at 5, a first caller takes ticket 5 and
// writes at once; a second takes 6 and waits until advanceWriteTurn() moves servingWriteTicket_ to
// 6. Throws if the connection is closed or not upgraded by then, or if the write fails.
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
    // The turn is passed on before the error is thrown, or later tickets would wait for it.
    advanceWriteTurn(ticket);
    if (error) {
        throw std::system_error(error);
    }
}

// Adds the bytes in any case and returns true when the total is now above sendHighWater; a total
// exactly at the mark still returns false.
bool WebSocketClientConnection::reserveQueued(std::size_t bytes) {
    return queuedBytes_.fetch_add(bytes, std::memory_order_acq_rel) + bytes > sendHighWater;
}

// Adds the bytes only if the total stays within sendHighWater. With a mark of 100 and 60 queued,
// 40 more fit and 41 do not. Subtracting from the mark, after testing that bytes is not larger,
// avoids an overflowing sum. A failed exchange reloads queued, so the room is tested again with
// the new value.
bool WebSocketClientConnection::reserveQueuedIfRoom(std::size_t bytes) {
    std::size_t queued = queuedBytes_.load(std::memory_order_acquire);
    do {
        if (bytes > sendHighWater || queued > sendHighWater - bytes) {
            return false;
        }
    } while (!queuedBytes_.compare_exchange_weak(queued, queued + bytes, std::memory_order_acq_rel,
                                                 std::memory_order_acquire));
    return true;
}

std::exception_ptr WebSocketClientConnection::sendFailure() const {
    std::lock_guard guard(sendFailureLock_);
    return sendFailure_;
}

// The first failure stays. That is why failWrite() records the real error before shutDown()
// records the general "not connected" one.
void WebSocketClientConnection::recordSendFailure(std::exception_ptr failure) {
    std::lock_guard guard(sendFailureLock_);
    if (!sendFailure_) {
        sendFailure_ = std::move(failure);
    }
}

// Gives back reserved bytes and wakes both kinds of waiter on room_: senders in waitForRoom() and
// a close waiting for the queue to empty.
void WebSocketClientConnection::releaseQueued(std::size_t bytes) {
    queuedBytes_.fetch_sub(bytes, std::memory_order_acq_rel);
    room_.cancel();
}

// Brings a frame onto the executor without changing the order of frames. The direct path is taken
// only when already running on the connection's strand with no posted frame pending. If another
// thread has posted A and the strand then hands over B, the count is 1, so B is posted too and
// stays behind A. An executor that is not this strand type always gets a post.
void WebSocketClientConnection::handOver(const std::shared_ptr<WebSocketClientConnection>& connection,
                                         std::string frame) {
    using Strand = asio::strand<asio::any_io_executor>;
    const asio::any_io_executor& executor = connection->executor_;
    const bool here = executor.target_type() == typeid(Strand) && executor.target<Strand>()->running_in_this_thread();
    if (here && connection->framesOnTheWay_.load(std::memory_order_acquire) == 0) {
        connection->enqueueFrame(std::move(frame));
        return;
    }
    connection->framesOnTheWay_.fetch_add(1, std::memory_order_acq_rel);
    asio::post(executor, [connection, frame = std::move(frame)]() mutable {
        connection->framesOnTheWay_.fetch_sub(1, std::memory_order_acq_rel);
        connection->enqueueFrame(std::move(frame));
    });
}

// Expects the frame's bytes to be reserved already: each path either releases them or leaves them
// to drainSendQueue(). Must run on the executor, as it uses the queue and the tickets without a
// lock.
void WebSocketClientConnection::enqueueFrame(std::string frame) {
    if (closed_ || !upgraded_) {
        recordSendFailure(std::make_exception_ptr(TransportCloseError(1006, TransportCloseError::kNotConnected)));
        releaseQueued(frame.size());
        return;
    }
    std::optional<std::uint64_t> heldTurn;
    // Equal counters mean that no ticket is outstanding, so no pong or close frame is being
    // written or waiting.
    if (!draining_ && nextWriteTicket_ == servingWriteTicket_) {
        // Nothing is being written: the frame goes to the socket now, and the writer is needed only for what
        // the socket did not take (a live frame is taken whole, so it costs no writer and no wake-up).
        std::error_code error;
        const std::size_t written = stream_.writeNow(asio::buffer(frame), error);
        if (error) {
            releaseQueued(frame.size());
            failWrite(error);
            return;
        }
        if (written == frame.size()) {
            releaseQueued(written);
            return;
        }
        if (written > 0) {
            // The rest must follow before any other frame (a pong, the close): the writer takes the turn now.
            heldTurn = nextWriteTicket_++;
            // Of a 1000-byte frame of which the socket took 600, 600 are released here; the other
            // 400 stay reserved until the writer is done with them.
            releaseQueued(written);
            frame.erase(0, written);
        }
    }
    sendQueue_.push_back(std::move(frame));
    if (!draining_) {
        // Set before the writer starts, so frames arriving meanwhile join the queue instead of
        // overtaking it or starting a second writer.
        draining_ = true;
        auto self = shared_from_this();
        asio::co_spawn(executor_, drainSendQueue(heldTurn), [self](std::exception_ptr) {
            // The writer reports its failures through the send failure and the read side.
        });
    }
}

// Ends the connection after a failed write. Once closed_ is set, a write error is a consequence of
// the closing and is not reported.
void WebSocketClientConnection::failWrite(const std::error_code& error) {
    if (!closed_) {
        recordSendFailure(std::make_exception_ptr(std::system_error(error)));
        callbacks_.onClose(TransportCloseError(1006, error.message()));
        shutDown();
        reportConnectionClosed();
    }
}

// The single writer for queued frames; draining_ is true for as long as it runs. It writes batches
// until the queue is empty, the connection closes or a write fails. heldTurn is a ticket drawn
// earlier by enqueueFrame() for the rest of a partly written frame, and is used for the first
// batch only.
asio::awaitable<void> WebSocketClientConnection::drainSendQueue(std::optional<std::uint64_t> heldTurn) {
    auto self = shared_from_this();
    while (!sendQueue_.empty()) {
        // One turn per batch: a pong or the close frame goes between batches, never inside one.
        const std::uint64_t ticket = heldTurn ? *heldTurn : nextWriteTicket_++;
        heldTurn.reset();
        while (ticket != servingWriteTicket_ && !closed_) {
            co_await writeTurn_.async_wait(useAwaitableConnectionTuple);
        }
        // Taken after the turn has come, so frames queued during the wait join this batch. The
        // strings must outlive the write, because the buffers only point into them.
        std::vector<std::string> batch(std::make_move_iterator(sendQueue_.begin()),
                                       std::make_move_iterator(sendQueue_.end()));
        sendQueue_.clear();
        std::size_t bytes = 0;
        std::vector<asio::const_buffer> buffers;
        buffers.reserve(batch.size());
        for (const auto& frame : batch) {
            bytes += frame.size();
            buffers.emplace_back(asio::buffer(frame));
        }
        if (closed_) {
            advanceWriteTurn(ticket);
            releaseQueued(bytes);
            break;
        }
        const auto error = co_await stream_.writeAll(buffers);
        advanceWriteTurn(ticket);
        releaseQueued(bytes);
        if (error) {
            failWrite(error);
            break;
        }
    }
    // After a break, frames may have joined the queue that nobody will write. Their bytes are
    // released too, or the count would stay too high.
    std::size_t dropped = 0;
    for (const auto& frame : sendQueue_) {
        dropped += frame.size();
    }
    sendQueue_.clear();
    draining_ = false;
    // Called even with 0 bytes, since it wakes closeWithFrame(), which waits for draining_ to
    // become false.
    releaseQueued(dropped);
}

// Returns once the queued bytes are at or below sendHighWater, and throws if sending has failed. A
// shutdown also ends the wait; shutDown() records its failure before waking the waiters, so they
// find it here.
asio::awaitable<void> WebSocketClientConnection::waitForRoom() {
    auto self = shared_from_this();
    while (queuedBytes_.load(std::memory_order_acquire) > sendHighWater && !closed_) {
        co_await room_.async_wait(useAwaitableConnectionTuple);
    }
    if (auto failure = sendFailure()) {
        std::rethrow_exception(failure);
    }
}

// Only the ticket being served moves the counter; a waiter that gives up because of closed_
// changes nothing. All waiters wake, and each one compares its own ticket again.
void WebSocketClientConnection::advanceWriteTurn(std::uint64_t ticket) {
    if (ticket == servingWriteTicket_) {
        ++servingWriteTicket_;
        writeTurn_.cancel();
    }
}

// Closes from this side: waits for the queued frames, writes the close frame, then aborts. If a
// close frame was already started elsewhere, or there is no open connection, it goes straight to
// abort().
asio::awaitable<void> WebSocketClientConnection::closeWithFrame(std::string closeFrame) {
    auto self = shared_from_this();
    if (upgraded_ && !closed_ && !closeFrameSent_) {
        closeFrameSent_ = true;
        // A peer that stopped reading would hold the frame (and the caller) behind earlier writes for good.
        asio::steady_timer giveUp(executor_, kCloseFrameTimeout);
        // When the time is up, abort() sets closed_ and cancels the timers, which ends the waits
        // below. Cancelling giveUp arrives here as an error and does nothing.
        giveUp.async_wait([self](std::error_code error) {
            if (!error) {
                self->abort();
            }
        });
        // Frames handed over before the close go out before it.
        while ((draining_ || !sendQueue_.empty()) && !closed_) {
            co_await room_.async_wait(useAwaitableConnectionTuple);
        }
        try {
            co_await writeFrame(std::move(closeFrame));
        } catch (const std::exception&) {
            // Closing goes on whatever became of the frame.
        }
        giveUp.cancel();
    }
    abort();
}

// Answers the peer's close frame with the same code, then shuts down. Unlike closeWithFrame() it
// does not wait for the send queue to empty, only for its write ticket.
asio::awaitable<void> WebSocketClientConnection::answerClose(std::uint16_t code) {
    auto self = shared_from_this();
    if (!closed_ && !closeFrameSent_) {
        closeFrameSent_ = true;
        // A peer that stopped reading would hold the answer behind earlier writes for good.
        asio::steady_timer giveUp(executor_, kCloseFrameTimeout);
        giveUp.async_wait([self](std::error_code error) {
            if (!error) {
                self->shutDown();
            }
        });
        try {
            co_await writeFrame(
                ClientFrameEncoder::encode(WebSocketOpcode::close, WebSocketFraming::closePayload(code, "")));
        } catch (const std::exception&) {
            // The connection ends whatever became of the frame.
        }
        giveUp.cancel();
    }
    // The close handshake is complete from our side; the read side then sees the end and reports it.
    shutDown();
}

// Ends the connection now, at any stage. Before the handshake is decided, settle() makes
// establish() throw and no close is reported from here. Later settle() does nothing, so shutDown()
// has to be called separately.
void WebSocketClientConnection::abort() {
    settle(std::make_exception_ptr(connectionClosed()));
    shutDown();
    if (upgraded_) {
        reportConnectionClosed();
    }
}

// Decides establish() once; later calls have no effect. A null failure means success and leaves
// the connection open.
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

// Runs once. closed_ and the send failure must be set before the timers are cancelled, because the
// woken coroutines look at them to decide whether to stop.
void WebSocketClientConnection::shutDown() {
    if (closed_) {
        return;
    }
    closed_ = true;
    recordSendFailure(std::make_exception_ptr(TransportCloseError(1006, TransportCloseError::kNotConnected)));
    stream_.close();
    writeTurn_.cancel();
    room_.cancel();
}

void WebSocketClientConnection::reportConnectionClosed() {
    // After the peer's close frame, that frame was the connection's end.
    if (!closedReported_ && !closeReceived_) {
        closedReported_ = true;
        callbacks_.onClose(connectionClosed());
    }
}

void WebSocketClientConnection::reportEnd() {
    if (!endReported_) {
        endReported_ = true;
        // onEnd may be left empty; onMessage and onClose are called without such a test.
        if (callbacks_.onEnd) {
            callbacks_.onEnd();
        }
    }
}

}  // namespace veska
