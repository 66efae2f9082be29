#include "VeskaNet/Transport/NetWebSocketTransport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/strand.hpp>

#include "TestSupport/HeldReader.h"
#include "TestSupport/RunBlocking.h"
#include "TestSupport/ScriptedServer.h"
#include "VeskaCore/Runtime/Task.h"
#include "VeskaNet/Support/NetError.h"

namespace veska {
namespace {

using testkit::HeldReader;
using testkit::readClientFrame;
using testkit::readRequestHead;
using testkit::readUntilClosed;
using testkit::runBlocking;
using testkit::ScriptedServer;
using testkit::serverFrame;
using testkit::switchingReply;
using testkit::writeAll;

Url urlOf(const std::string& text) { return *Url::parse(text); }

// The error a connect or receive ended with, as one comparable value.
struct CallFailure {
    std::uint16_t code = 0;
    std::optional<std::string> reason;
    std::optional<int> httpStatus;
    std::optional<std::string> body;
    std::string otherError;  // what() of an error that is not a TransportCloseError

    friend bool operator==(const CallFailure&, const CallFailure&) = default;
};

std::ostream& operator<<(std::ostream& out, const CallFailure& f) {
    out << "{" << f.code << ", " << f.reason.value_or("<none>") << ", "
        << (f.httpStatus ? std::to_string(*f.httpStatus) : "<none>") << ", " << f.body.value_or("<none>") << ", "
        << f.otherError << "}";
    return out;
}

CallFailure failureOf(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const TransportCloseError& e) {
        CallFailure f{e.code(), e.reason(), e.httpStatus(), std::nullopt, ""};
        if (e.body()) {
            f.body = std::string(e.body()->begin(), e.body()->end());
        }
        return f;
    } catch (const std::exception& e) {
        return CallFailure{0, std::nullopt, std::nullopt, std::nullopt, e.what()};
    }
}

template <typename T>
CallFailure failureFrom(Awaitable<T> operation) {
    try {
        runBlocking(std::move(operation));
    } catch (...) {
        return failureOf(std::current_exception());
    }
    ADD_FAILURE() << "operation succeeded";
    return {};
}

CallFailure closeFailure(std::uint16_t code, std::string reason) {
    return CallFailure{code, std::move(reason), {}, {}, ""};
}

TEST(NetWebSocketTransportTest, WritesTheUpgradeRequestInOrder) {
    std::promise<std::string> head;
    ScriptedServer server([&](asio::ip::tcp::socket& socket) {
        const std::string request = readRequestHead(socket);
        head.set_value(request);
        writeAll(socket, switchingReply(request));
        readUntilClosed(socket);
    });
    NetWebSocketTransport transport;
    runBlocking(transport.connect(urlOf(server.url("/x?y=1")), {{"Origin", "https://o.example"}}));
    const std::string request = head.get_future().get();
    const auto key = request.substr(request.find("Sec-WebSocket-Key: ") + 19, 24);
    EXPECT_EQ(request, "GET /x?y=1 HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port()) +
                           "\r\nOrigin: https://o.example\r\nX-Veska-Api: 1\r\nConnection: upgrade\r\n"
                           "Upgrade: websocket\r\nSec-WebSocket-Key: " +
                           key + "\r\nSec-WebSocket-Version: 13\r\n\r\n");
    runBlocking(transport.close(1000, std::nullopt));
}

struct RefusalCase {
    const char* name;
    std::string reply;
    bool closeAfterReply;
    CallFailure expected;
};

TEST(NetWebSocketTransportTest, RefusedUpgradesFailWithTheirStatus) {
    const std::string json = R"({"error":"client_outdated"})";
    const RefusalCase cases[] = {
        {"403",
         "HTTP/1.1 403 Forbidden\r\nContent-Length: 5\r\n\r\nnope!",
         false,
         {1008, "Handshake failed: 403 forbidden origin", 403, std::nullopt, ""}},
        {"426 Content-Length",
         "HTTP/1.1 426 Upgrade Required\r\nContent-Length: " + std::to_string(json.size()) + "\r\n\r\n" + json,
         false,
         {1008, "client_outdated", 426, json, ""}},
        {"426 chunked",
         "HTTP/1.1 426 Upgrade Required\r\nTransfer-Encoding: chunked\r\n\r\n4\r\n{\"a\"\r\n3\r\n:1}\r\n0\r\n\r\n",
         false,
         {1008, "client_outdated", 426, "{\"a\":1}", ""}},
        {"426 close-delimited",
         "HTTP/1.1 426 Upgrade Required\r\n\r\n" + json,
         true,
         {1008, "client_outdated", 426, json, ""}},
        {"426 cut mid-body",
         "HTTP/1.1 426 Upgrade Required\r\nContent-Length: 99\r\n\r\n{\"err",
         true,
         {1008, "client_outdated", 426, "{\"err", ""}},
        {"426 empty body",
         "HTTP/1.1 426 Upgrade Required\r\nContent-Length: 0\r\n\r\n",
         false,
         {1008, "client_outdated", 426, "", ""}},
        {"500",
         "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\n\r\n",
         false,
         {1008, "Handshake failed: HTTP 500", 500, std::nullopt, ""}},
        {"200",
         "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok",
         false,
         {1008, "Handshake failed: HTTP 200", 200, std::nullopt, ""}},
        {"no reply at all", "", true, closeFailure(1006, "Connection closed")},
        {"wrong accept",
         "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
         "Sec-WebSocket-Accept: AAAAAAAAAAAAAAAAAAAAAAAAAAA=\r\n\r\n",
         false,
         {0, std::nullopt, std::nullopt, std::nullopt, "Upgrade reply has a wrong Sec-WebSocket-Accept"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server([&](asio::ip::tcp::socket& socket) {
            readRequestHead(socket);
            writeAll(socket, c.reply);
            if (!c.closeAfterReply) {
                readUntilClosed(socket);
            }
        });
        NetWebSocketTransport transport;
        EXPECT_EQ(failureFrom(transport.connect(urlOf(server.url()), {})), c.expected);
    }
}

// Unlike a refused message, text that is no UTF-8 arrives with each bad sequence replaced, and the
// connection goes on.
TEST(NetWebSocketTransportTest, InvalidUtf8InATextMessageIsReplacedAndTheConnectionGoesOn) {
    ScriptedServer server([&](asio::ip::tcp::socket& socket) {
        writeAll(socket,
                 switchingReply(readRequestHead(socket)) + serverFrame(0x81, "bad \xC3(") + serverFrame(0x81, "after"));
        readUntilClosed(socket);
    });
    NetWebSocketTransport transport;
    runBlocking(transport.connect(urlOf(server.url()), {}));
    EXPECT_EQ(runBlocking(transport.receive()), TransportMessage::text("bad \xEF\xBF\xBD("));
    EXPECT_EQ(runBlocking(transport.receive()), TransportMessage::text("after"));
    runBlocking(transport.close(1000, std::nullopt));
}

TEST(NetWebSocketTransportTest, ConnectRefusesUrlsItCannotServe) {
    struct UrlCase {
        const char* url;
        CallFailure expected;
    };
    const UrlCase urls[] = {
        {"https://127.0.0.1/", closeFailure(1008, "Unsupported scheme: https")},
        {"WS://127.0.0.1/", closeFailure(1008, "Unsupported scheme: WS")},
        {"//127.0.0.1/x", closeFailure(1008, "Missing URL scheme")},
    };
    for (const auto& c : urls) {
        NetWebSocketTransport fresh;
        EXPECT_EQ(failureFrom(fresh.connect(urlOf(c.url), {})), c.expected) << c.url;
    }
}

}  // namespace
}  // namespace veska

namespace veska {
namespace {

// How one send ended, for a test that keeps it blocked.
struct BlockedSendOutcome {
    bool ended = false;
    bool succeeded = false;
};

Awaitable<void> sendAndRecord(NetWebSocketTransport* transport, std::size_t size, BlockedSendOutcome* outcome) {
    try {
        auto message = TransportMessage::binary(std::vector<std::uint8_t>(size, 0x55));
        co_await transport->send(std::move(message));
        outcome->succeeded = true;
    } catch (const std::exception&) {
        // The close below ends the blocked write.
    }
    outcome->ended = true;
}

// The most our socket's send buffer can grow to by itself (the kernel's tcp_wmem maximum); 0 when unknown.
std::size_t sendBufferCeiling() {
    std::ifstream limits("/proc/sys/net/ipv4/tcp_wmem");
    std::size_t least = 0;
    std::size_t initial = 0;
    std::size_t most = 0;
    if (!(limits >> least >> initial >> most)) {
        return 0;
    }
    return most;
}

// The peer reads nothing after the upgrade and keeps its receive buffer small. The message is larger than all
// the kernel can hold for it on both sides, so its send cannot finish while the peer does not read, however
// long the test waits and however the threads are scheduled. Sends that merely "stopped moving" for a while
// prove nothing: on a loaded machine the connection's thread may not have run yet, and the kernel itself takes
// more in steps timed by delayed acknowledgements and window probes that back off from 200 ms upwards; a send
// the writer catches up with during the close's grace period rightly succeeds.
TEST(NetWebSocketTransportTest, CloseReturnsWhenThePeerStoppedReading) {
    constexpr int kPeerReceiveBuffer = 64 * 1024;
    const std::size_t ceiling = sendBufferCeiling();
    ASSERT_GT(ceiling, 0u) << "cannot read /proc/sys/net/ipv4/tcp_wmem";
    std::promise<void> testDone;
    auto released = testDone.get_future().share();
    ScriptedServer server([released](asio::ip::tcp::socket& socket) {
        socket.set_option(asio::socket_base::receive_buffer_size(kPeerReceiveBuffer));
        writeAll(socket, switchingReply(readRequestHead(socket)));
        released.wait_for(std::chrono::seconds(30));
    });
    NetWebSocketTransport transport;
    runBlocking(transport.connect(urlOf(server.url()), {}));

    // The kernel doubles a buffer size it is given; a window it already offered may go past it once.
    const std::size_t size = ceiling + 4 * kPeerReceiveBuffer + 2 * 1048576;
    asio::io_context context;
    BlockedSendOutcome outcome;
    Task::spawn(context.get_executor(), sendAndRecord(&transport, size, &outcome));
    // The send runs up to its first wait at once: its frame is with the connection when this returns.
    context.run_for(std::chrono::milliseconds(200));
    ASSERT_FALSE(outcome.ended);

    runBlocking(transport.close(1000, std::nullopt), std::chrono::seconds(10));
    for (int round = 0; round < 100 && !outcome.ended; ++round) {
        context.run_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(outcome.ended) << "the blocked send outlived the close";
    EXPECT_FALSE(outcome.succeeded) << "a send whose frame never got out reported success";
    testDone.set_value();
}

}  // namespace
}  // namespace veska

namespace veska {
namespace {

// trySend() queues without waiting until the queue would pass the high-water mark, then refuses and leaves
// the message whole for send(), which waits for room. The peer gets every message once, in call order.
TEST(NetWebSocketTransportTest, QuickSendsStopAtTheHighWaterMarkAndLeaveTheMessageToSend) {
    HeldReader peer;
    NetWebSocketTransport transport;
    runBlocking(transport.connect(urlOf(peer.url()), {}));
    // The socket's buffers take a few megabytes first; then the queue fills up to the mark.
    constexpr std::size_t kSize = 64 * 1024;
    auto numbered = [](int index) {
        std::vector<std::uint8_t> bytes(kSize, static_cast<std::uint8_t>(index));
        return TransportMessage::binary(std::move(bytes));
    };
    int accepted = 0;
    std::optional<TransportMessage> left;
    for (int i = 0; i < 4000; ++i) {
        auto message = numbered(i);
        if (!transport.trySend(message)) {
            left = std::move(message);
            break;
        }
        ++accepted;
    }
    ASSERT_TRUE(left) << "never refused after " << accepted << " messages";
    ASSERT_EQ(left->bytes().size(), kSize);
    EXPECT_EQ(left->bytes().front(), static_cast<std::uint8_t>(accepted));
    peer.release();
    runBlocking(transport.send(std::move(*left)), std::chrono::seconds(10));
    runBlocking(transport.close(1000, std::nullopt), std::chrono::seconds(10));

    const auto received = peer.frames();
    ASSERT_EQ(received.size(), static_cast<std::size_t>(accepted) + 2);
    for (int i = 0; i <= accepted; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(received[i].payload.size(), kSize);
        EXPECT_EQ(static_cast<std::uint8_t>(received[i].payload[0]), static_cast<std::uint8_t>(i));
    }
}

}  // namespace
}  // namespace veska

namespace veska {
namespace {

std::vector<std::uint8_t> numberedPayload(int index) {
    // Sizes a live frame, tiny frames, and frames far beyond what the socket takes at once.
    constexpr std::size_t kSizes[] = {3212, 17, 1048576, 65536, 125, 300000};
    std::vector<std::uint8_t> bytes(kSizes[index % 6]);
    for (std::size_t j = 0; j < bytes.size(); ++j) {
        bytes[j] = static_cast<std::uint8_t>(index * 31 + static_cast<int>(j));
    }
    return bytes;
}

// A frame goes to the socket at once while nothing else is being written; what the socket does not take is
// written later, before anything else. Against a peer that stops reading until the sender is held up, then
// pings: every frame arrives whole and in call order, the pong comes between two frames, the close frame last.
TEST(NetWebSocketTransportTest, FramesTheSocketTakesWholeOrInPartsArriveWholeInOrderWithThePongBetween) {
    constexpr int kMessages = 60;
    HeldReader peer(serverFrame(0x89, "while full"));
    NetWebSocketTransport transport;
    runBlocking(transport.connect(urlOf(peer.url()), {}));

    std::atomic<int> returned = 0;
    std::thread sender([&] {
        for (int i = 0; i < kMessages; ++i) {
            runBlocking(transport.send(TransportMessage::binary(numberedPayload(i))), std::chrono::seconds(30));
            ++returned;
        }
    });
    // Held up: the socket's buffers are full and a send waits for room (or every send has returned).
    int seen = -1;
    while (seen != returned.load()) {
        seen = returned.load();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    EXPECT_LT(seen, kMessages) << "the peer took everything without reading; nothing was held up";
    peer.release();
    sender.join();
    runBlocking(transport.close(1000, std::string("done")), std::chrono::seconds(10));

    // A frame cut short or mixed with another leaves the peer waiting for bytes that never come.
    const auto received = peer.frames();
    ASSERT_FALSE(received.empty());
    int next = 0;
    int pongs = 0;
    for (std::size_t at = 0; at + 1 < received.size(); ++at) {
        SCOPED_TRACE(at);
        const auto& frame = received[at];
        EXPECT_TRUE(frame.masked);
        if (frame.firstByte == 0x8A) {
            ++pongs;
            EXPECT_EQ(frame.payload, "while full");
            continue;
        }
        ASSERT_EQ(frame.firstByte, 0x82);
        ASSERT_LT(next, kMessages);
        const auto expected = numberedPayload(next);
        ASSERT_EQ(frame.payload.size(), expected.size());
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), frame.payload.begin(),
                               [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); }));
        ++next;
    }
    EXPECT_EQ(next, kMessages);
    EXPECT_EQ(pongs, 1);
    EXPECT_EQ(received.back().payload, std::string("\x03\xE8"
                                                   "done",
                                                   6));
}

}  // namespace
}  // namespace veska

namespace veska {
namespace {

// Connects from the strand it runs on, then sends once another thread's send has handed its frame over to
// that same strand (busy here, so the frame is still on its way) and returned.
Awaitable<void> sendBehindAnotherThreadsSend(NetWebSocketTransport* transport, Url url, std::promise<void>* done) {
    co_await transport->connect(url, {});
    auto sendFirst = [transport] { runBlocking(transport->send(TransportMessage::text("first"))); };
    std::thread other(sendFirst);
    other.join();
    co_await transport->send(TransportMessage::text("second"));
    co_await transport->send(TransportMessage::text("third"));
    done->set_value();
}

// A connection made from a strand over the shared network loop shares that strand, and a send made there goes
// to the socket at once; but never ahead of a frame that another thread's send, which returned before it
// began, handed over and that has not reached the strand yet.
TEST(NetWebSocketTransportTest, ASendOnTheConnectionsStrandNeverOvertakesAFrameStillOnItsWay) {
    std::promise<std::vector<std::string>> arrived;
    ScriptedServer server([&](asio::ip::tcp::socket& socket) {
        writeAll(socket, switchingReply(readRequestHead(socket)));
        std::vector<std::string> payloads;
        for (int i = 0; i < 3; ++i) {
            payloads.push_back(readClientFrame(socket).payload);
        }
        arrived.set_value(payloads);
        readUntilClosed(socket);
    });
    asio::io_context network;
    auto work = asio::make_work_guard(network);
    std::thread loop([&network] { network.run(); });
    {
        NetWebSocketTransport transport(network.get_executor(), TlsOptions{});
        std::promise<void> sent;
        Task::spawn(asio::make_strand(network.get_executor()),
                    sendBehindAnotherThreadsSend(&transport, urlOf(server.url()), &sent));
        ASSERT_EQ(sent.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
        auto arrival = arrived.get_future();
        ASSERT_EQ(arrival.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        EXPECT_EQ(arrival.get(), (std::vector<std::string>{"first", "second", "third"}));
        runBlocking(transport.close(1000, std::nullopt));
    }
    work.reset();
    loop.join();
}

}  // namespace
}  // namespace veska
