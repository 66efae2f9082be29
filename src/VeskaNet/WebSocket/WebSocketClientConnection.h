#pragma once

#include <atomic>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/steady_timer.hpp>

#include "VeskaCore/Support/HttpHeaders.h"
#include "VeskaCore/Transport/TransportCloseError.h"
#include "VeskaCore/Transport/TransportMessage.h"
#include "VeskaNet/Io/ClientStream.h"
#include "VeskaNet/Io/TlsOptions.h"
#include "VeskaNet/WebSocket/ClientFrameDecoder.h"
#include "VeskaNet/WebSocket/WebSocketTarget.h"

namespace veska {

// One client WebSocket connection on one event loop: the opening handshake, then frames both ways.
// Inbound results go to the callbacks in arrival order: whole messages, and close errors (the peer's close
// frame, a protocol violation, and finally 1006 "Connection closed" when the connection goes down without
// the peer's close frame; a failed establish() reports its failure instead), then onEnd once, when nothing
// more will come. The peer's close frame is answered with ours; sends fail from then on.
// Every member runs on the loop's thread, the transport reaching it by posting or spawning work there, except
// the four named thread-safe below (the send queue's accounting, read before posting a frame).
//
// Outgoing messages go through a send queue: enqueueFrame() never waits. While nothing is being written it
// hands the frame to the socket at once; what the socket does not take is queued, and one writer drains the
// queue with gathered writes, so a sender need not wait for its frame to be written. A failed write (or the
// connection's end) is kept as the send failure that later sends report, and the read side hears of it as the
// connection's end.
class WebSocketClientConnection : public std::enable_shared_from_this<WebSocketClientConnection> {
public:
    struct Callbacks {
        std::function<void(TransportMessage)> onMessage;
        std::function<void(TransportCloseError)> onClose;
        std::function<void()> onEnd;
    };

    WebSocketClientConnection(asio::any_io_executor executor, WebSocketTarget target, HttpHeaders headers,
                              TlsOptions tlsOptions, Callbacks callbacks);
    ~WebSocketClientConnection();

    // Connects and upgrades. Returns once the server accepted and frames are being read. Throws
    // TransportCloseError for a refusal (with the status), for a connection that ended before a judgement
    // and for abort() (1006); std::system_error for network, TLS and protocol failures. After a failure the
    // connection is closed.
    asio::awaitable<void> establish();

    // Writes one encoded frame after every frame written before it. Throws TransportCloseError (1006 "Not
    // connected") before the upgrade and after the connection ended, std::system_error when the write fails.
    asio::awaitable<void> writeFrame(std::string frame);

    // How many queued bytes make senders wait (waitForRoom()) until the writer caught up.
    static constexpr std::size_t sendHighWater = 256 * 1024;

    // Thread-safe. Counts `bytes` as queued before the frame is posted to enqueueFrame(); true when the queue
    // is now above the high-water mark, so the sender should wait for room.
    bool reserveQueued(std::size_t bytes);
    // Thread-safe. Counts `bytes` as queued only when the queue stays at or below the high-water mark with
    // them; false (and nothing counted) otherwise.
    bool reserveQueuedIfRoom(std::size_t bytes);
    // Thread-safe. What a send must report instead of queueing: the failed write, or 1006 "Not connected" once
    // the connection has ended; null while frames can go out.
    std::exception_ptr sendFailure() const;

    // Thread-safe. Hands one encoded frame to enqueueFrame() on the connection's executor: at once when the
    // caller already runs there and no frame handed over earlier is still on its way, else by a post (so a
    // frame never overtakes one handed over before it).
    static void handOver(const std::shared_ptr<WebSocketClientConnection>& connection, std::string frame);

    // Queues one encoded frame behind every frame queued before it (reserveQueued() counted it already).
    // Frames queued before the upgrade or after the end are dropped and leave "Not connected" as the failure.
    void enqueueFrame(std::string frame);
    // Returns once the queue is at or below the high-water mark; throws the send failure when there is one.
    asio::awaitable<void> waitForRoom();

    // Writes every queued frame, then the close frame when the upgrade has completed, then closes the
    // connection; never throws.
    asio::awaitable<void> closeWithFrame(std::string closeFrame);

    // Ends everything at once, without a close frame: a pending establish() fails with 1006 promptly, even
    // while a name look-up or a TCP connect is still running.
    void abort();

    bool isOpen() const { return upgraded_ && !closed_; }
    asio::any_io_executor executor() const { return executor_; }

private:
    static asio::awaitable<void> run(std::shared_ptr<WebSocketClientConnection> self);
    asio::awaitable<void> handshake();
    asio::awaitable<void> readFrames(std::string leftover);
    asio::awaitable<bool> dispatchEvents();
    void settle(std::exception_ptr failure);
    void shutDown();
    void reportConnectionClosed();
    void reportEnd();
    asio::awaitable<void> answerClose(std::uint16_t code);
    void advanceWriteTurn(std::uint64_t ticket);
    asio::awaitable<void> drainSendQueue(std::optional<std::uint64_t> heldTurn);
    void failWrite(const std::error_code& error);
    void releaseQueued(std::size_t bytes);
    void recordSendFailure(std::exception_ptr failure);

    asio::any_io_executor executor_;
    WebSocketTarget target_;
    HttpHeaders headers_;
    Callbacks callbacks_;
    ClientStream stream_;
    ClientFrameDecoder decoder_;
    asio::steady_timer settled_;
    asio::steady_timer writeTurn_;
    // Woken whenever queued bytes are written or dropped, and when the connection ends.
    asio::steady_timer room_;
    std::deque<std::string> sendQueue_;
    bool draining_ = false;
    std::atomic<std::size_t> queuedBytes_{0};
    // Frames posted by handOver() that have not reached enqueueFrame() yet.
    std::atomic<std::size_t> framesOnTheWay_{0};
    mutable std::mutex sendFailureLock_;
    std::exception_ptr sendFailure_;
    std::optional<std::exception_ptr> outcome_;
    bool upgraded_ = false;
    bool closed_ = false;
    std::uint64_t nextWriteTicket_ = 0;
    std::uint64_t servingWriteTicket_ = 0;
    bool closeFrameSent_ = false;
    bool closedReported_ = false;
    bool closeReceived_ = false;
    bool endReported_ = false;
};

}  // namespace veska
