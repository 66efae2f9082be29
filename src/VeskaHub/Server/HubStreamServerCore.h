#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include <asio/any_io_executor.hpp>
#include <asio/io_context.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>

#include "VeskaHub/Server/HubServer.h"

namespace veska::hub_server_detail {

// Hands a server's callbacks to the owner's executor. Everything posted while the gate is open runs there
// unless the gate was closed (or opened anew) before it got its turn, so closing on the owner's thread means
// nothing posted earlier is delivered afterwards. set() and the callbacks themselves belong to the owner's
// thread; open, close and the posts may come from any thread.
class CallbackGate {
public:
    explicit CallbackGate(asio::any_io_executor ownerExecutor);

    void set(HubServerCallbacks callbacks);
    void open();
    void close();

    void connected(int id);
    void message(int id, HubMessage message);
    void disconnected(int id);
    void stalled(int id);

private:
    struct Shared {
        std::atomic<std::uint64_t> openGeneration{0};  // 0 while closed
        std::uint64_t lastGeneration = 0;              // owner thread
        HubServerCallbacks callbacks;                  // owner thread
    };
    template <class Deliver>
    void post(Deliver deliver);

    asio::any_io_executor ownerExecutor_;
    std::shared_ptr<Shared> shared_;
};

// How a connection came to an end, for the server to decide what its owner hears.
enum class CloseCause {
    ended,    // end of stream, a read or write error, or the server's own decision
    stalled,  // the peer stopped reading and one frame waited past the stall limit
    stopped,  // stop(): the owner asked, so it hears nothing
};

// The socket plumbing both hub servers share, on one strand of the I/O context: accepting from a listening
// socket, numbering connections, draining each readable socket with 16 KiB reads, and writing queued frames
// without ever blocking the strand. A frame the peer does not take waits in 1 ms steps; the 1,001st refusal
// within one frame ends the connection as stalled. A write that fails otherwise ends the connection at once.
//
// The server classes derive from it; their hooks run on the strand. Owned through shared_ptr so handlers in
// flight keep it alive after its server is gone.
class StreamServerCore : public std::enable_shared_from_this<StreamServerCore> {
public:
    StreamServerCore(asio::io_context& io, asio::any_io_executor ownerExecutor, std::int64_t idBeforeFirst);
    virtual ~StreamServerCore();

    StreamServerCore(const StreamServerCore&) = delete;
    StreamServerCore& operator=(const StreamServerCore&) = delete;

    CallbackGate& gate() { return gate_; }

    // Owner thread: adopts a bound, listening, non-blocking descriptor and starts accepting on the strand.
    void listen(int listeningFd);
    // Any thread: the bytes go out on the strand, after every frame queued before them.
    void queueWrite(int id, std::string bytes);
    // Closes the listener and every connection without telling the owner, and returns when that is done: runs
    // inline on the I/O thread, else waits for the strand. The I/O context must be run by exactly one thread.
    void shutDown();

    static constexpr std::size_t readSize = 16384;
    static constexpr int maxWriteWaits = 1000;

protected:
    enum class AfterWrite { keepOpen, close };

    // Strand only. A peer admit() refuses is closed before it gets an id.
    virtual bool admit(int fd) = 0;
    // The connection is registered; its first read comes after this returns.
    virtual void opened(int id) = 0;
    virtual void received(int id, std::string_view bytes) = 0;
    // The connection is gone (its socket closed); the server forgets its own state for it.
    virtual void closed(int id, CloseCause cause) = 0;

    // Strand only. Writes as much as the socket takes now and queues the rest; with AfterWrite::close the
    // connection reads no more and closes once everything queued is written.
    void write(int id, std::string bytes, AfterWrite after = AfterWrite::keepOpen);
    void close(int id, CloseCause cause);
    // Whether the connection is registered and still reading.
    bool isReading(int id) const;

    using Strand = asio::strand<asio::io_context::executor_type>;
    Strand& strand() { return strand_; }

private:
    struct Connection {
        Connection(Strand& strand, int fd) : stream(strand, fd), retry(strand) {}
        asio::posix::stream_descriptor stream;
        asio::steady_timer retry;
        std::deque<std::string> outbox;
        std::size_t offset = 0;  // into outbox.front()
        int waits = 0;           // for outbox.front()
        bool waiting = false;    // a retry is scheduled
        bool closing = false;    // closes when the outbox is empty
    };

    void acceptPending();
    void armAccept();
    void armRead(int id);
    void drain(int id);
    void pump(int id);
    void stopOnStrand();
    Connection* find(int id);

    asio::io_context& io_;
    Strand strand_;
    CallbackGate gate_;
    std::unique_ptr<asio::posix::stream_descriptor> listener_;
    std::int64_t lastId_;
    std::map<int, std::unique_ptr<Connection>> connections_;
    std::array<char, readSize> buffer_{};
};

}  // namespace veska::hub_server_detail
