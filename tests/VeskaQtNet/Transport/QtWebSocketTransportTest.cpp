#include "VeskaQtNet/Transport/QtWebSocketTransport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

#include "QtSupport/QtTestLoop.h"
#include "TestSupport/ScriptedServer.h"
#include "VeskaCore/Runtime/Task.h"
#include "VeskaCore/Transport/TransportCloseError.h"

namespace veska {
namespace {

using testkit::QtTestLoop;
using testkit::readClientFrame;
using testkit::readRequestHead;
using testkit::readUntilClosed;
using testkit::ScriptedServer;
using testkit::serverFrame;
using testkit::switchingReply;
using testkit::writeAll;

Url urlOf(const std::string& text) { return *Url::parse(text); }

// How an operation ended, as one comparable value.
struct Ending {
    std::uint16_t code = 0;
    std::optional<std::string> reason;
    std::optional<int> httpStatus;
    bool hasBody = false;
    std::string otherError;  // the category of an error that is not a TransportCloseError
    std::string otherWhat;   // and its what(), for messages only

    friend bool operator==(const Ending& a, const Ending& b) {
        return a.code == b.code && a.reason == b.reason && a.httpStatus == b.httpStatus && a.hasBody == b.hasBody &&
               a.otherError == b.otherError;
    }
};

std::ostream& operator<<(std::ostream& out, const Ending& f) {
    return out << "{" << f.code << ", " << f.reason.value_or("<none>") << ", "
               << (f.httpStatus ? std::to_string(*f.httpStatus) : "<none>") << ", " << (f.hasBody ? "body" : "no body")
               << ", " << f.otherError << " " << f.otherWhat << "}";
}

Ending closeEnding(std::uint16_t code, std::optional<std::string> reason) {
    return Ending{code, std::move(reason), std::nullopt, false, "", ""};
}
// A send's failure: a std::system_error of this category, never a TransportCloseError.
Ending systemEnding(std::string category) {
    return Ending{0, std::nullopt, std::nullopt, false, std::move(category), ""};
}

template <typename T>
bool isReady(const std::future<T>& future) {
    return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

class QtWebSocketTransportTest : public ::testing::Test {
protected:
    template <typename T>
    Ending endingOf(Awaitable<T> operation) {
        try {
            qt_.run(std::move(operation));
        } catch (const TransportCloseError& e) {
            return Ending{e.code(), e.reason(), e.httpStatus(), e.body().has_value(), "", ""};
        } catch (const std::system_error& e) {
            return Ending{0, std::nullopt, std::nullopt, false, e.code().category().name(), e.what()};
        } catch (const std::exception& e) {
            return Ending{0, std::nullopt, std::nullopt, false, "other", e.what()};
        }
        ADD_FAILURE() << "operation succeeded";
        return {};
    }

    QtTestLoop qt_;
};

TEST_F(QtWebSocketTransportTest, UpgradeRequestCarriesTheHeadersALaterNameReplacingAnEarlierOne) {
    std::promise<std::string> head;
    ScriptedServer server([&](asio::ip::tcp::socket& socket) {
        const std::string request = readRequestHead(socket);
        head.set_value(request);
        writeAll(socket, switchingReply(request));
        readUntilClosed(socket);
    });
    QtWebSocketTransport transport(qt_.session());
    // The map orders "X-Mode" before "x-mode": the later entry's value is the one sent.
    qt_.run(transport.connect(
        urlOf(server.url("/x?y=1")),
        {{"Origin", "https://o.example"}, {"X-Veska-Api", "1"}, {"X-Mode", "first"}, {"x-mode", "second"}}));
    auto future = head.get_future();
    ASSERT_TRUE(qt_.spinUntil([&] { return isReady(future); }));
    const std::string request = future.get();
    EXPECT_EQ(request.rfind("GET /x?y=1 HTTP/1.1\r\n", 0), 0U) << request;
    EXPECT_NE(request.find("\r\nOrigin: https://o.example\r\n"), std::string::npos) << request;
    EXPECT_NE(request.find("\r\nX-Veska-Api: 1\r\n"), std::string::npos) << request;
    EXPECT_NE(request.find("second\r\n"), std::string::npos) << request;
    EXPECT_EQ(request.find("first"), std::string::npos) << request;
    qt_.run(transport.close(1000, std::nullopt));
}

TEST_F(QtWebSocketTransportTest, NothingButCloseWorksBeforeConnect) {
    QtWebSocketTransport transport(qt_.session());
    qt_.run(transport.close(1000, std::string("early")));
    EXPECT_EQ(endingOf(transport.send(TransportMessage::text("x"))),
              closeEnding(1006, "WebSocket task not initialized"));
    EXPECT_EQ(endingOf(transport.receive()), closeEnding(1006, "WebSocket task not initialized"));
}

struct RefusalCase {
    const char* name;
    std::string reply;  // empty: the server closes without answering
    std::string inReason;
};

TEST_F(QtWebSocketTransportTest, ConnectSucceedsAndARefusedUpgradeShowsInReceiveAndSendWithoutStatus) {
    const std::string json = R"({"error":"client_outdated"})";
    const RefusalCase cases[] = {
        {"403", "HTTP/1.1 403 Forbidden\r\nContent-Length: 5\r\n\r\nnope!", "403"},
        {"426", "HTTP/1.1 426 Upgrade Required\r\nContent-Length: " + std::to_string(json.size()) + "\r\n\r\n" + json,
         "426"},
        {"500", "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\n\r\n", "500"},
        {"no reply at all", "", "closed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server([&](asio::ip::tcp::socket& socket) {
            readRequestHead(socket);
            writeAll(socket, c.reply);
        });
        QtWebSocketTransport transport(qt_.session());
        qt_.run(transport.connect(urlOf(server.url()), {}));
        const Ending received = endingOf(transport.receive());
        EXPECT_EQ(received.code, 1006) << received;
        EXPECT_FALSE(received.httpStatus) << received;
        EXPECT_FALSE(received.hasBody) << received;
        EXPECT_NE(received.reason.value_or("").find(c.inReason), std::string::npos) << received;
        EXPECT_EQ(endingOf(transport.send(TransportMessage::text("start"))), systemEnding("qt-socket"));
    }
}

TEST_F(QtWebSocketTransportTest, ConnectToAPortNobodyListensOnSucceedsThenReceiveAndSendFail) {
    std::uint16_t port = 0;
    {
        asio::io_context context;
        asio::ip::tcp::acceptor probe(context, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
        port = probe.local_endpoint().port();
    }
    QtWebSocketTransport transport(qt_.session());
    qt_.run(transport.connect(urlOf("ws://127.0.0.1:" + std::to_string(port)), {}));
    const Ending received = endingOf(transport.receive());
    EXPECT_EQ(received.code, 1006) << received;
    EXPECT_FALSE(received.httpStatus) << received;
    EXPECT_NE(received.reason.value_or("").find("refused"), std::string::npos) << received;
    EXPECT_EQ(endingOf(transport.send(TransportMessage::text("x"))), systemEnding("qt-socket"));
}

TEST_F(QtWebSocketTransportTest, AHandshakeThatNeverEndsIsGivenUpAtTheRequestTimeout) {
    ScriptedServer server([&](asio::ip::tcp::socket& socket) {
        readRequestHead(socket);
        readUntilClosed(socket);
    });
    QtWebSocketTransport transport(qt_.session({}, std::chrono::milliseconds(300)));
    qt_.run(transport.connect(urlOf(server.url()), {}));
    EXPECT_EQ(endingOf(transport.send(TransportMessage::text("waits for the handshake"))), systemEnding("qt-socket"));
    EXPECT_EQ(endingOf(transport.receive()), closeEnding(1006, "The request timed out"));
}

TEST_F(QtWebSocketTransportTest, MessagesArriveInOrderAndTheServerCloseEndsReceive) {
    ScriptedServer server([&](asio::ip::tcp::socket& socket) {
        const std::string request = readRequestHead(socket);
        writeAll(socket, switchingReply(request) + serverFrame(0x81, "first") + serverFrame(0x89, "abc") +
                             serverFrame(0x82, std::string("\x00\x01", 2)) + serverFrame(0x01, "frag") +
                             serverFrame(0x80, "ment") + serverFrame(0x88, "\x03\xF3internal"));
        readUntilClosed(socket);
    });
    QtWebSocketTransport transport(qt_.session());
    qt_.run(transport.connect(urlOf(server.url()), {}));
    EXPECT_EQ(qt_.run(transport.receive()), TransportMessage::text("first"));
    EXPECT_EQ(qt_.run(transport.receive()), TransportMessage::binary({0, 1}));
    EXPECT_EQ(qt_.run(transport.receive()), TransportMessage::text("fragment"));
    EXPECT_EQ(endingOf(transport.receive()), closeEnding(1011, "internal"));
    EXPECT_EQ(endingOf(transport.receive()), closeEnding(1011, "internal"));
    EXPECT_EQ(endingOf(transport.send(TransportMessage::text("late"))), systemEnding("generic"));
}

TEST_F(QtWebSocketTransportTest, CloseFramesWithoutAReasonOrWithoutACode) {
    struct Case {
        const char* name;
        std::string payload;
        Ending expected;
    };
    const Case cases[] = {
        {"code only", "\x03\xE9", closeEnding(1001, std::nullopt)},
        {"empty", "", closeEnding(1000, std::nullopt)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server([&](asio::ip::tcp::socket& socket) {
            writeAll(socket, switchingReply(readRequestHead(socket)) + serverFrame(0x88, c.payload));
            readUntilClosed(socket);
        });
        QtWebSocketTransport transport(qt_.session());
        qt_.run(transport.connect(urlOf(server.url()), {}));
        EXPECT_EQ(endingOf(transport.receive()), c.expected);
    }
}

TEST_F(QtWebSocketTransportTest, InvalidUtf8EndsTheConnectionWith1007) {
    // Qt refuses the frame and closes with 1007 itself, so a close reason that is not UTF-8 never reaches us.
    const std::pair<const char*, std::string> cases[] = {
        {"text message", serverFrame(0x81, "bad \xC3(")},
        {"close reason", serverFrame(0x88, std::string("\x03\xE8\xC3(", 4))},
    };
    for (const auto& [name, frame] : cases) {
        SCOPED_TRACE(name);
        ScriptedServer server([&, frame = frame](asio::ip::tcp::socket& socket) {
            writeAll(socket, switchingReply(readRequestHead(socket)) + frame);
            readUntilClosed(socket);
        });
        QtWebSocketTransport transport(qt_.session());
        qt_.run(transport.connect(urlOf(server.url()), {}));
        EXPECT_EQ(endingOf(transport.receive()), closeEnding(1007, "Invalid UTF-8 code encountered."));
    }
}

TEST_F(QtWebSocketTransportTest, OversizeMessageEndsTheConnectionWith1009) {
    std::promise<testkit::ClientFrame> closeFrame;
    ScriptedServer server([&](asio::ip::tcp::socket& socket) {
        writeAll(socket,
                 switchingReply(readRequestHead(socket)) + std::string("\x82\x7F\x00\x00\x00\x00\x00\x10\x00\x01", 10));
        closeFrame.set_value(readClientFrame(socket));
        readUntilClosed(socket);
    });
    QtWebSocketTransport transport(qt_.session());
    qt_.run(transport.connect(urlOf(server.url()), {}));
    const Ending received = endingOf(transport.receive());
    EXPECT_EQ(received.code, 1009) << received;
    auto frame = closeFrame.get_future();
    ASSERT_TRUE(qt_.spinUntil([&] { return isReady(frame); }));
    const auto close = frame.get();
    EXPECT_EQ(close.firstByte, 0x88);
    EXPECT_EQ(close.payload.substr(0, 2), std::string("\x03\xF1", 2));
}

TEST_F(QtWebSocketTransportTest, ServerDroppingMidStreamEndsReceiveWith1006) {
    ScriptedServer server([&](asio::ip::tcp::socket& socket) {
        writeAll(socket, switchingReply(readRequestHead(socket)) + serverFrame(0x81, "last words"));
    });
    QtWebSocketTransport transport(qt_.session());
    qt_.run(transport.connect(urlOf(server.url()), {}));
    EXPECT_EQ(qt_.run(transport.receive()), TransportMessage::text("last words"));
    const Ending received = endingOf(transport.receive());
    EXPECT_EQ(received.code, 1006) << received;
    EXPECT_TRUE(received.reason && !received.reason->empty()) << received;
    EXPECT_EQ(endingOf(transport.send(TransportMessage::text("late"))), systemEnding("qt-socket"));
}

TEST_F(QtWebSocketTransportTest, CloseSendsTheCodeAndReasonAndLaterReceivesReportThem) {
    struct Case {
        std::optional<std::string> reason;
        std::string payload;
    };
    const Case cases[] = {
        {std::string("para"), std::string("\x03\xE8para", 6)},
        {std::nullopt, std::string("\x03\xE8", 2)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason.value_or("no reason"));
        std::promise<std::vector<testkit::ClientFrame>> frames;
        ScriptedServer server([&](asio::ip::tcp::socket& socket) {
            writeAll(socket, switchingReply(readRequestHead(socket)));
            std::vector<testkit::ClientFrame> received;
            received.push_back(readClientFrame(socket));
            received.push_back(readClientFrame(socket));
            frames.set_value(received);
            readUntilClosed(socket);
        });
        QtWebSocketTransport transport(qt_.session());
        qt_.run(transport.connect(urlOf(server.url()), {}));
        qt_.run(transport.send(TransportMessage::text("{\"type\":\"stop\"}")));
        qt_.run(transport.close(1000, c.reason));
        auto future = frames.get_future();
        ASSERT_TRUE(qt_.spinUntil([&] { return isReady(future); }));
        const auto received = future.get();
        EXPECT_EQ(received[0].firstByte, 0x81);
        EXPECT_EQ(received[0].payload, "{\"type\":\"stop\"}");
        EXPECT_EQ(received[1].firstByte, 0x88);
        EXPECT_TRUE(received[1].masked);
        EXPECT_EQ(received[1].payload, c.payload);
        EXPECT_EQ(endingOf(transport.receive()), closeEnding(1000, c.reason));
        EXPECT_EQ(endingOf(transport.send(TransportMessage::text("late"))), systemEnding("generic"));
        qt_.run(transport.close(1000, std::nullopt));
    }
}

TEST_F(QtWebSocketTransportTest, CloseDuringTheHandshakeDropsTheConnectionWithoutACloseFrame) {
    std::promise<std::string> afterRequest;
    std::atomic<bool> requestRead = false;
    ScriptedServer server([&](asio::ip::tcp::socket& socket) {
        readRequestHead(socket);
        requestRead = true;
        afterRequest.set_value(readUntilClosed(socket));
    });
    QtWebSocketTransport transport(qt_.session());
    qt_.run(transport.connect(urlOf(server.url()), {}));
    ASSERT_TRUE(qt_.spinUntil([&] { return requestRead.load(); }));
    qt_.run(transport.close(4000, std::string("gave up")));
    auto future = afterRequest.get_future();
    ASSERT_TRUE(qt_.spinUntil([&] { return isReady(future); }));
    EXPECT_EQ(future.get(), "");
    EXPECT_EQ(endingOf(transport.receive()), closeEnding(4000, "gave up"));
}

TEST_F(QtWebSocketTransportTest, DroppingAnOpenTransportEndsTheConnectionWithoutACloseFrame) {
    std::promise<std::string> afterUpgrade;
    std::atomic<bool> upgraded = false;
    ScriptedServer server([&](asio::ip::tcp::socket& socket) {
        writeAll(socket, switchingReply(readRequestHead(socket)) + serverFrame(0x81, "hello"));
        upgraded = true;
        afterUpgrade.set_value(readUntilClosed(socket));
    });
    {
        QtWebSocketTransport transport(qt_.session());
        qt_.run(transport.connect(urlOf(server.url()), {}));
        EXPECT_EQ(qt_.run(transport.receive()), TransportMessage::text("hello"));
    }
    auto future = afterUpgrade.get_future();
    ASSERT_TRUE(qt_.spinUntil([&] { return isReady(future); }));
    EXPECT_EQ(future.get(), "");
}

Awaitable<void> receiveInto(QtWebSocketTransport* transport, std::mutex* mutex, std::optional<Ending>* failure) {
    Ending outcome;
    try {
        co_await transport->receive();
    } catch (const TransportCloseError& e) {
        outcome = closeEnding(e.code(), e.reason());
    }
    std::lock_guard guard(*mutex);
    *failure = outcome;
}

TEST_F(QtWebSocketTransportTest, CancelledReceiveEndsTheInboundStreamForGood) {
    ScriptedServer server([&](asio::ip::tcp::socket& socket) {
        writeAll(socket, switchingReply(readRequestHead(socket)));
        readUntilClosed(socket);
    });
    QtWebSocketTransport transport(qt_.session());
    qt_.run(transport.connect(urlOf(server.url()), {}));
    std::mutex mutex;
    std::optional<Ending> failure;
    const Task reader = Task::spawn(qt_.workerExecutor(), receiveInto(&transport, &mutex, &failure));
    qt_.spinUntil([] { return false; }, std::chrono::milliseconds(100));
    reader.cancel();
    ASSERT_TRUE(qt_.spinUntil([&] { return reader.isFinished(); }));
    {
        std::lock_guard guard(mutex);
        EXPECT_EQ(failure, closeEnding(1000, "Stream finished"));
    }
    EXPECT_EQ(endingOf(transport.receive()), closeEnding(1000, "Stream finished"));
    qt_.run(transport.close(1000, std::nullopt));
}

Awaitable<void> sendNumbered(QtWebSocketTransport* transport, int number, std::atomic<int>* sent) {
    auto message = TransportMessage::text(std::to_string(number));
    co_await transport->send(std::move(message));
    ++*sent;
}

TEST_F(QtWebSocketTransportTest, SendsStartedTogetherFromAnotherThreadGoOutInCallOrder) {
    constexpr int kMessages = 300;
    std::promise<std::vector<std::string>> arrived;
    ScriptedServer server([&](asio::ip::tcp::socket& socket) {
        writeAll(socket, switchingReply(readRequestHead(socket)));
        std::vector<std::string> payloads;
        for (int i = 0; i < kMessages; ++i) {
            payloads.push_back(readClientFrame(socket).payload);
        }
        arrived.set_value(payloads);
        readUntilClosed(socket);
    });
    QtWebSocketTransport transport(qt_.session());
    qt_.run(transport.connect(urlOf(server.url()), {}));
    std::atomic<int> sent = 0;
    // One strand of calls: each task starts its send in spawn order, before the handshake is even done.
    asio::io_context callers;
    for (int i = 0; i < kMessages; ++i) {
        Task::spawn(callers.get_executor(), sendNumbered(&transport, i, &sent));
    }
    std::thread callerThread([&] { callers.run_for(std::chrono::seconds(20)); });
    const bool allSent = qt_.spinUntil([&] { return sent == kMessages; });
    callers.stop();
    callerThread.join();
    ASSERT_TRUE(allSent) << sent;
    std::vector<std::string> expected;
    for (int i = 0; i < kMessages; ++i) {
        expected.push_back(std::to_string(i));
    }
    auto future = arrived.get_future();
    ASSERT_TRUE(qt_.spinUntil([&] { return isReady(future); }));
    EXPECT_EQ(future.get(), expected);
    qt_.run(transport.close(1000, std::nullopt));
}

}  // namespace
}  // namespace veska
