#pragma once

// The behaviour every WebSocket transport owes the take engine, written once and run against each transport
// (INSTANTIATE_TYPED_TEST_SUITE_P in the transport's own tests, with its harness as the type). Where the
// transports differ on purpose (one fails connect() where the other fails the next receive(), the texts of
// their errors), the harness states its transport's endings; so a difference nobody meant shows as one
// failing row of one transport.
//
// A harness is a default-constructible class with:
//   static constexpr const char* name;                         the instantiation's readable name
//   std::shared_ptr<VeskaTransport> make(TlsOptions = {});     a new, unconnected transport
//   std::function<std::shared_ptr<VeskaTransport>()> factory(TlsOptions = {});   as the program makes them
//   asio::any_io_executor workerExecutor();                    a caller on a thread of its own
//   T run(Awaitable<T>, limit = 20 s);                         runs from the test's thread
//   T runOnWorker(Awaitable<T>, limit = 20 s);                 runs on the worker, the test's thread waiting
//   bool runUntil(std::function<bool()>, limit = 20 s);        waits for a condition, pumping what must run
// and the static expectations below (each named after its row).

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

#include "TestSupport/HeldReader.h"
#include "TestSupport/ScriptedServer.h"
#include "VeskaCore/Runtime/Awaitable.h"
#include "VeskaCore/Runtime/Task.h"
#include "VeskaCore/Support/HttpHeaders.h"
#include "VeskaCore/Support/Url.h"
#include "VeskaCore/Transport/TransportCloseError.h"
#include "VeskaCore/Transport/TransportMessage.h"
#include "VeskaCore/Transport/VeskaTransport.h"

namespace veska::testkit::contract {

inline Url urlOf(const std::string& text) { return *Url::parse(text); }

// How an operation failed, as one comparable value. `what` is shown, never compared: where a row cares about
// the text of an error that is no TransportCloseError, it looks for a word in it.
struct Ending {
    std::uint16_t code = 0;
    std::optional<std::string> reason;
    std::optional<int> httpStatus;
    std::optional<std::string> body;
    std::string category;  // of a std::system_error; "other" for any other exception; empty for a close error
    std::string what;

    // The words a reader of the failure gets: the close reason, else what().
    std::string text() const { return reason.value_or(what); }

    friend bool operator==(const Ending& a, const Ending& b) {
        return a.code == b.code && a.reason == b.reason && a.httpStatus == b.httpStatus && a.body == b.body &&
               a.category == b.category;
    }
};

inline std::ostream& operator<<(std::ostream& out, const Ending& e) {
    return out << "{" << e.code << ", " << e.reason.value_or("<no reason>") << ", "
               << (e.httpStatus ? std::to_string(*e.httpStatus) : "<no status>") << ", " << e.body.value_or("<no body>")
               << ", " << (e.category.empty() ? "close error" : e.category) << " " << e.what << "}";
}

inline Ending closeEnding(std::uint16_t code, std::optional<std::string> reason) {
    return Ending{code, std::move(reason), std::nullopt, std::nullopt, "", ""};
}
// A std::system_error of this category, never a TransportCloseError.
inline Ending systemEnding(std::string category) {
    return Ending{0, std::nullopt, std::nullopt, std::nullopt, std::move(category), ""};
}

inline Ending endingOf(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const TransportCloseError& e) {
        Ending ending = closeEnding(e.code(), e.reason());
        ending.httpStatus = e.httpStatus();
        if (e.body()) {
            ending.body = std::string(e.body()->begin(), e.body()->end());
        }
        return ending;
    } catch (const std::system_error& e) {
        Ending ending = systemEnding(e.code().category().name());
        ending.what = e.what();
        return ending;
    } catch (const std::exception& e) {
        Ending ending = systemEnding("other");
        ending.what = e.what();
        return ending;
    }
}

// What became of a connection attempt that should fail: connect(), then, when it returned, a send and a
// receive (the receive tried whatever the send did). Absent where the call succeeded or was not made.
struct Attempt {
    std::optional<Ending> connect;
    std::optional<Ending> send;
    std::optional<Ending> receive;

    friend bool operator==(const Attempt&, const Attempt&) = default;

    // The first failure the caller saw.
    std::optional<Ending> first() const { return connect ? connect : send ? send : receive; }
};

inline std::ostream& operator<<(std::ostream& out, const std::optional<Ending>& e) {
    if (!e) {
        return out << "<succeeded>";
    }
    return out << *e;
}

inline std::ostream& operator<<(std::ostream& out, const Attempt& a) {
    return out << "{connect " << a.connect << ", send " << a.send << ", receive " << a.receive << "}";
}

template <typename T>
bool isReady(const std::future<T>& future) {
    return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

// Coroutines the rows spawn, as functions with by-value parameters (g++ 12 mishandles coroutine lambdas).
inline Awaitable<void> connectInto(std::shared_ptr<VeskaTransport> transport, Url url,
                                   std::promise<std::optional<Ending>>* outcome) {
    const HttpHeaders headers;
    std::optional<Ending> failure;
    try {
        co_await transport->connect(url, headers);
    } catch (...) {
        failure = endingOf(std::current_exception());
    }
    outcome->set_value(failure);
}

inline Awaitable<void> receiveInto(std::shared_ptr<VeskaTransport> transport, std::mutex* mutex,
                                   std::optional<Ending>* failure) {
    Ending outcome;
    try {
        co_await transport->receive();
    } catch (...) {
        outcome = endingOf(std::current_exception());
    }
    std::lock_guard lock(*mutex);
    *failure = outcome;
}

inline Awaitable<void> sendNumbered(std::shared_ptr<VeskaTransport> transport, int number, std::atomic<int>* sent) {
    auto message = TransportMessage::text(std::to_string(number));
    co_await transport->send(std::move(message));
    ++*sent;
}

// The names the instantiations show: <Prefix>/<Suite>/<harness name>.<row>.
struct HarnessNames {
    template <typename Harness>
    static std::string GetName(int) {
        return Harness::name;
    }
};

// The call's failure, run from the test's thread; absent when it succeeded.
template <typename Harness, typename T>
std::optional<Ending> failureOf(Harness& harness, Awaitable<T> operation,
                                std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    try {
        harness.run(std::move(operation), limit);
    } catch (...) {
        return endingOf(std::current_exception());
    }
    return std::nullopt;
}

// The failure of a call that must fail.
template <typename Harness, typename T>
Ending endingFrom(Harness& harness, Awaitable<T> operation,
                  std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    auto failure = failureOf(harness, std::move(operation), limit);
    if (!failure) {
        ADD_FAILURE() << "operation succeeded";
        return {};
    }
    return *failure;
}

// The failures of as many receives as `count`, in turn.
template <typename Harness>
std::vector<Ending> receiveEndings(Harness& harness, VeskaTransport& transport, std::size_t count) {
    std::vector<Ending> endings;
    for (std::size_t i = 0; i < count; ++i) {
        endings.push_back(endingFrom(harness, transport.receive(), std::chrono::seconds(10)));
    }
    return endings;
}

template <typename Harness>
Attempt attemptWith(Harness& harness, VeskaTransport& transport, const std::string& url) {
    Attempt result;
    result.connect = failureOf(harness, transport.connect(urlOf(url), {}));
    if (result.connect) {
        return result;
    }
    result.send = failureOf(harness, transport.send(TransportMessage::text("start")), std::chrono::seconds(10));
    result.receive = failureOf(harness, transport.receive(), std::chrono::seconds(10));
    return result;
}

// The future's value once the harness saw it ready; absent when it was not within 20 s.
template <typename Harness, typename T>
std::optional<T> waitFor(Harness& harness, std::future<T> future) {
    if (!harness.runUntil([&] { return isReady(future); })) {
        return std::nullopt;
    }
    return future.get();
}

template <typename Harness>
class WebSocketTransportContract : public ::testing::Test {
protected:
    template <typename T>
    std::optional<Ending> failureOf(Awaitable<T> operation,
                                    std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        return contract::failureOf(harness_, std::move(operation), limit);
    }
    template <typename T>
    Ending endingFrom(Awaitable<T> operation, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        return contract::endingFrom(harness_, std::move(operation), limit);
    }
    std::vector<Ending> receiveEndings(VeskaTransport& transport, std::size_t count) {
        return contract::receiveEndings(harness_, transport, count);
    }
    Attempt attempt(VeskaTransport& transport, const std::string& url) { return attemptWith(harness_, transport, url); }
    template <typename T>
    std::optional<T> waitFor(std::future<T> future) {
        return contract::waitFor(harness_, std::move(future));
    }

    Harness harness_;
};

TYPED_TEST_SUITE_P(WebSocketTransportContract);

// The values the request head gives a header name, whatever its case, in the order they come.
inline std::vector<std::string> headerValues(const std::string& head, const std::string& name) {
    auto lower = [](std::string text) {
        for (char& c : text) {
            if (c >= 'A' && c <= 'Z') {
                c = static_cast<char>(c - 'A' + 'a');
            }
        }
        return text;
    };
    std::vector<std::string> values;
    const std::string wanted = lower(name) + ":";
    for (std::size_t at = head.find("\r\n"); at != std::string::npos && at + 2 < head.size();) {
        const std::size_t end = head.find("\r\n", at + 2);
        const std::string line = head.substr(at + 2, end == std::string::npos ? std::string::npos : end - at - 2);
        if (lower(line.substr(0, wanted.size())) == wanted) {
            const std::size_t value = line.find_first_not_of(' ', wanted.size());
            values.push_back(value == std::string::npos ? "" : line.substr(value));
        }
        at = end;
    }
    return values;
}

TYPED_TEST_P(WebSocketTransportContract, UpgradeRequestCarriesTheGivenHeaders) {
    std::promise<std::string> head;
    ScriptedServer server([&](asio::ip::tcp::socket& socket) {
        const std::string request = readRequestHead(socket);
        head.set_value(request);
        writeAll(socket, switchingReply(request));
        readUntilClosed(socket);
    });
    const auto transport = this->harness_.make();
    // The map orders "X-Mode" before "x-mode"; whether both go out is the transport's choice.
    this->harness_.run(transport->connect(
        urlOf(server.url("/x?y=1")),
        {{"Origin", "https://o.example"}, {"X-Veska-Api", "1"}, {"X-Mode", "first"}, {"x-mode", "second"}}));
    const auto request = this->waitFor(head.get_future());
    ASSERT_TRUE(request);
    EXPECT_EQ(request->rfind("GET /x?y=1 HTTP/1.1\r\n", 0), 0U) << *request;
    EXPECT_EQ(headerValues(*request, "Host"), std::vector<std::string>{"127.0.0.1:" + std::to_string(server.port())});
    EXPECT_EQ(headerValues(*request, "Origin"), std::vector<std::string>{"https://o.example"});
    EXPECT_EQ(headerValues(*request, "X-Veska-Api"), std::vector<std::string>{"1"});
    EXPECT_EQ(headerValues(*request, "Sec-WebSocket-Version"), std::vector<std::string>{"13"});
    EXPECT_EQ(headerValues(*request, "X-Mode"), TypeParam::valuesSentForTwoSpellingsOfOneName());
    this->harness_.run(transport->close(1000, std::nullopt));
}

// Everything the server wrote with its 101 reply, in one segment: messages, a ping, a fragmented message and
// the close frame. The ping is answered with a masked pong carrying its payload.
TYPED_TEST_P(WebSocketTransportContract, MessagesArriveInOrderPingsAreAnsweredAndTheServerCloseEndsReceive) {
    std::promise<ClientFrame> pong;
    ScriptedServer server([&](asio::ip::tcp::socket& socket) {
        const std::string request = readRequestHead(socket);
        writeAll(socket, switchingReply(request) + serverFrame(0x81, "first") + serverFrame(0x89, "abc") +
                             serverFrame(0x82, std::string("\x00\x01", 2)) + serverFrame(0x01, "frag") +
                             serverFrame(0x80, "ment") + serverFrame(0x88, "\x03\xF3internal"));
        pong.set_value(readClientFrame(socket));
        readUntilClosed(socket);
    });
    const auto transport = this->harness_.make();
    this->harness_.run(transport->connect(urlOf(server.url()), {}));
    EXPECT_EQ(this->harness_.run(transport->receive()), TransportMessage::text("first"));
    EXPECT_EQ(this->harness_.run(transport->receive()), TransportMessage::binary({0, 1}));
    EXPECT_EQ(this->harness_.run(transport->receive()), TransportMessage::text("fragment"));
    const auto expected = TypeParam::receivesAfterTheServersClose(1011, "internal");
    EXPECT_EQ(this->receiveEndings(*transport, expected.size()), expected);
    EXPECT_EQ(this->failureOf(transport->send(TransportMessage::text("late"))), TypeParam::sendAfterTheServersClose());
    const auto frame = this->waitFor(pong.get_future());
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->firstByte, 0x8A);
    EXPECT_TRUE(frame->masked);
    EXPECT_EQ(frame->payload, "abc");
    this->harness_.run(transport->close(1000, std::nullopt));
}

TYPED_TEST_P(WebSocketTransportContract, CloseFramesWithoutAReasonOrWithoutACode) {
    struct Case {
        const char* name;
        std::string payload;
        Ending expected;
    };
    const Case cases[] = {
        {"code only", "\x03\xE9", closeEnding(1001, TypeParam::reasonOfACloseWithACodeAlone())},
        {"empty", "", closeEnding(1000, std::nullopt)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server([&](asio::ip::tcp::socket& socket) {
            writeAll(socket, switchingReply(readRequestHead(socket)) + serverFrame(0x88, c.payload));
            readUntilClosed(socket);
        });
        const auto transport = this->harness_.make();
        this->harness_.run(transport->connect(urlOf(server.url()), {}));
        EXPECT_EQ(this->endingFrom(transport->receive()), c.expected);
        this->harness_.run(transport->close(1000, std::nullopt));
    }
}

TYPED_TEST_P(WebSocketTransportContract, AnOversizeMessageIsRefusedWithA1009CloseAndFailsReceive) {
    std::promise<ClientFrame> closeFrame;
    ScriptedServer server([&](asio::ip::tcp::socket& socket) {
        writeAll(socket,
                 switchingReply(readRequestHead(socket)) + std::string("\x82\x7F\x00\x00\x00\x00\x00\x10\x00\x01", 10));
        closeFrame.set_value(readClientFrame(socket));
        readUntilClosed(socket);
    });
    const auto transport = this->harness_.make();
    this->harness_.run(transport->connect(urlOf(server.url()), {}));
    const auto expected = TypeParam::receivesAfterAnOversizeMessage();
    EXPECT_EQ(this->receiveEndings(*transport, expected.size()), expected);
    const auto frame = this->waitFor(closeFrame.get_future());
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->firstByte, 0x88);
    EXPECT_TRUE(frame->masked);
    EXPECT_EQ(frame->payload, TypeParam::closePayloadForAnOversizeMessage());
    this->harness_.run(transport->close(1000, std::nullopt));
}

TYPED_TEST_P(WebSocketTransportContract, ServerDroppingMidStreamEndsReceiveWith1006) {
    ScriptedServer server([&](asio::ip::tcp::socket& socket) {
        writeAll(socket, switchingReply(readRequestHead(socket)) + serverFrame(0x81, "last words"));
    });
    const auto transport = this->harness_.make();
    this->harness_.run(transport->connect(urlOf(server.url()), {}));
    EXPECT_EQ(this->harness_.run(transport->receive()), TransportMessage::text("last words"));
    const auto expected = TypeParam::receivesAfterTheServerDropped();
    const auto endings = this->receiveEndings(*transport, expected.size());
    EXPECT_EQ(endings, expected);
    ASSERT_FALSE(endings.empty());
    EXPECT_EQ(endings[0].code, 1006);
    EXPECT_FALSE(endings[0].text().empty());
    EXPECT_EQ(this->endingFrom(transport->send(TransportMessage::text("late"))),
              TypeParam::sendAfterTheServerDropped());
    this->harness_.run(transport->close(1000, std::nullopt));
}

// Our close goes out masked after the message sent before it; a close without a reason carries the code alone.
// Later calls fail as the harness states, and a second close is harmless.
TYPED_TEST_P(WebSocketTransportContract, CloseSendsOneMaskedCloseFrameWithTheCodeAndReasonAfterEarlierSends) {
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
        std::promise<std::vector<ClientFrame>> frames;
        ScriptedServer server([&](asio::ip::tcp::socket& socket) {
            writeAll(socket, switchingReply(readRequestHead(socket)));
            std::vector<ClientFrame> received;
            received.push_back(readClientFrame(socket));
            received.push_back(readClientFrame(socket));
            frames.set_value(received);
            readUntilClosed(socket);
        });
        const auto transport = this->harness_.make();
        this->harness_.run(transport->connect(urlOf(server.url()), {}));
        this->harness_.run(transport->send(TransportMessage::text("{\"type\":\"start\"}")));
        this->harness_.run(transport->close(1000, c.reason));
        const auto received = this->waitFor(frames.get_future());
        ASSERT_TRUE(received);
        EXPECT_EQ((*received)[0].firstByte, 0x81);
        EXPECT_TRUE((*received)[0].masked);
        EXPECT_EQ((*received)[0].payload, "{\"type\":\"start\"}");
        EXPECT_EQ((*received)[1].firstByte, 0x88);
        EXPECT_TRUE((*received)[1].masked);
        EXPECT_EQ((*received)[1].payload, c.payload);

        EXPECT_EQ(this->endingFrom(transport->send(TransportMessage::text("late"))), TypeParam::sendAfterOwnClose());
        const auto expected = TypeParam::receivesAfterOwnClose(1000, c.reason);
        EXPECT_EQ(this->receiveEndings(*transport, expected.size()), expected);
        this->harness_.run(transport->close(1000, std::nullopt));
    }
}

// The server reads the request and never answers. A close while the upgrade is under way ends the connection
// without writing anything into what is still an HTTP stream.
TYPED_TEST_P(WebSocketTransportContract, CloseDuringTheHandshakeDropsTheConnectionWithoutACloseFrame) {
    std::promise<std::string> afterRequest;
    std::atomic<bool> requestRead = false;
    ScriptedServer server([&](asio::ip::tcp::socket& socket) {
        readRequestHead(socket);
        requestRead = true;
        afterRequest.set_value(readUntilClosed(socket));
    });
    const auto transport = this->harness_.make();
    std::promise<std::optional<Ending>> connected;
    auto connecting = connected.get_future();
    Task::spawn(this->harness_.workerExecutor(), connectInto(transport, urlOf(server.url()), &connected));
    ASSERT_TRUE(this->harness_.runUntil([&] { return requestRead.load(); }));
    this->harness_.run(transport->close(4000, std::string("gave up")), std::chrono::seconds(5));
    const auto connectFailure = this->waitFor(std::move(connecting));
    ASSERT_TRUE(connectFailure) << "connect never ended";
    EXPECT_EQ(*connectFailure, TypeParam::connectCutByCloseDuringTheHandshake());
    const auto rest = this->waitFor(afterRequest.get_future());
    ASSERT_TRUE(rest);
    EXPECT_EQ(*rest, "");
    const auto expected = TypeParam::receivesAfterCloseDuringTheHandshake(4000, "gave up");
    EXPECT_EQ(this->receiveEndings(*transport, expected.size()), expected);
}

TYPED_TEST_P(WebSocketTransportContract, NothingButCloseWorksBeforeConnect) {
    const auto transport = this->harness_.make();
    this->harness_.run(transport->close(1000, std::string("early")));
    EXPECT_EQ(this->endingFrom(transport->send(TransportMessage::text("x"))), TypeParam::sendBeforeConnect());
    EXPECT_EQ(this->endingFrom(transport->receive()), TypeParam::receiveBeforeConnect());
}

// Nobody listens on the port: the first failure the caller sees says the connection was refused, and carries
// no HTTP status.
TYPED_TEST_P(WebSocketTransportContract, ARefusedTcpConnectionFailsAsRefused) {
    std::uint16_t port = 0;
    {
        asio::io_context context;
        asio::ip::tcp::acceptor probe(context, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
        port = probe.local_endpoint().port();
    }
    const auto transport = this->harness_.make();
    const Attempt attempt = this->attempt(*transport, "ws://127.0.0.1:" + std::to_string(port));
    const auto first = attempt.first();
    ASSERT_TRUE(first) << "connected to a port nobody listens on";
    EXPECT_NE(first->text().find("refused"), std::string::npos) << *first;
    EXPECT_FALSE(first->httpStatus) << *first;
    EXPECT_EQ(attempt, TypeParam::attemptOnARefusedPort());
}

TYPED_TEST_P(WebSocketTransportContract, CancelledReceiveEndsTheInboundStreamForGood) {
    ScriptedServer server([&](asio::ip::tcp::socket& socket) {
        writeAll(socket, switchingReply(readRequestHead(socket)));
        readUntilClosed(socket);
    });
    const auto transport = this->harness_.make();
    this->harness_.run(transport->connect(urlOf(server.url()), {}));
    std::mutex mutex;
    std::optional<Ending> failure;
    const Task reader = Task::spawn(this->harness_.workerExecutor(), receiveInto(transport, &mutex, &failure));
    // Gives the receive time to start waiting; it must not end by itself meanwhile.
    EXPECT_FALSE(this->harness_.runUntil([&] { return reader.isFinished(); }, std::chrono::milliseconds(100)));
    reader.cancel();
    ASSERT_TRUE(this->harness_.runUntil([&] { return reader.isFinished(); }));
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(failure, closeEnding(1000, "Stream finished"));
    }
    EXPECT_EQ(this->endingFrom(transport->receive()), closeEnding(1000, "Stream finished"));
    this->harness_.run(transport->close(1000, std::nullopt));
}

// A caller that awaits receive() learns of the connection's end whatever ended it: a connect that failed, the
// server's close (the server waits for our answer before it drops the TCP connection, as servers do), or the
// server dropping the connection. Every later receive ends as well, and none of them hangs.
TYPED_TEST_P(WebSocketTransportContract, EveryReceiveEndsOnceTheConnectionFailedOrEnded) {
    enum class End { refusedPort, serversClose, serverDrop };
    struct Case {
        const char* name;
        End end;
    };
    const Case cases[] = {
        {"refused port", End::refusedPort},
        {"server's close", End::serversClose},
        {"server dropped", End::serverDrop},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::promise<ClientFrame> answer;
        std::optional<ScriptedServer> server;
        std::string url;
        if (c.end == End::refusedPort) {
            asio::io_context context;
            asio::ip::tcp::acceptor probe(context, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
            url = "ws://127.0.0.1:" + std::to_string(probe.local_endpoint().port());
        } else {
            const bool closes = c.end == End::serversClose;
            server.emplace([&answer, closes](asio::ip::tcp::socket& socket) {
                writeAll(socket, switchingReply(readRequestHead(socket)) +
                                     (closes ? serverFrame(0x88, "\x03\xE9going away") : std::string()));
                if (closes) {
                    answer.set_value(readClientFrame(socket));
                }
            });
            url = server->url();
        }
        const auto transport = this->harness_.make();
        this->failureOf(transport->connect(urlOf(url), {}));
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE("receive " + std::to_string(i));
            std::mutex mutex;
            std::optional<contract::Ending> failure;
            const Task reader = Task::spawn(this->harness_.workerExecutor(), receiveInto(transport, &mutex, &failure));
            const bool ended = this->harness_.runUntil([&] { return reader.isFinished(); }, std::chrono::seconds(5));
            if (!ended) {
                reader.cancel();
                ASSERT_TRUE(this->harness_.runUntil([&] { return reader.isFinished(); }));
            }
            ASSERT_TRUE(ended) << "receive never ended";
            std::lock_guard lock(mutex);
            ASSERT_TRUE(failure);
            EXPECT_TRUE(failure->category.empty()) << "not a close error: " << *failure;
            EXPECT_FALSE(failure->text().empty()) << *failure;
            if (i == 0 && c.end == End::serversClose) {
                EXPECT_EQ(*failure, closeEnding(1001, "going away"));
            }
        }
        if (c.end == End::serversClose) {
            const auto frame = this->waitFor(answer.get_future());
            ASSERT_TRUE(frame);
            EXPECT_EQ(frame->firstByte, 0x88);
            EXPECT_TRUE(frame->masked);
            EXPECT_EQ(frame->payload.substr(0, 2), "\x03\xE9");
        }
        this->harness_.run(transport->close(1000, std::nullopt));
    }
}

// Dropped, not closed: no close frame, the connection just ends, and the drop does not wait for the peer.
TYPED_TEST_P(WebSocketTransportContract, DroppingAnOpenTransportEndsTheConnectionWithoutACloseFrame) {
    std::promise<std::string> afterUpgrade;
    ScriptedServer server([&](asio::ip::tcp::socket& socket) {
        writeAll(socket, switchingReply(readRequestHead(socket)) + serverFrame(0x81, "hello"));
        afterUpgrade.set_value(readUntilClosed(socket));
    });
    {
        const auto transport = this->harness_.make();
        this->harness_.run(transport->connect(urlOf(server.url()), {}));
        EXPECT_EQ(this->harness_.run(transport->receive()), TransportMessage::text("hello"));
    }
    const auto rest = this->waitFor(afterUpgrade.get_future());
    ASSERT_TRUE(rest);
    EXPECT_EQ(*rest, "");
}

// One strand of callers on another thread starts every send in turn, the first ones possibly before the
// handshake is done; the peer gets them in that order.
TYPED_TEST_P(WebSocketTransportContract, SendsStartedTogetherFromAnotherThreadGoOutInCallOrder) {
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
    const auto transport = this->harness_.make();
    this->harness_.run(transport->connect(urlOf(server.url()), {}));
    std::atomic<int> sent = 0;
    asio::io_context callers;
    for (int i = 0; i < kMessages; ++i) {
        Task::spawn(callers.get_executor(), sendNumbered(transport, i, &sent));
    }
    std::thread callerThread([&] { callers.run_for(std::chrono::seconds(20)); });
    const bool allSent = this->harness_.runUntil([&] { return sent == kMessages; });
    callers.stop();
    callerThread.join();
    ASSERT_TRUE(allSent) << sent;
    std::vector<std::string> expected;
    for (int i = 0; i < kMessages; ++i) {
        expected.push_back(std::to_string(i));
    }
    EXPECT_EQ(this->waitFor(arrived.get_future()), expected);
    this->harness_.run(transport->close(1000, std::nullopt));
}

// Sends below the high-water mark return while the peer has read nothing; the peer then gets them in call
// order, and the close frame only after the last of them.
TYPED_TEST_P(WebSocketTransportContract, QueuedSendsReturnAtOnceAndGoOutBeforeTheClose) {
    constexpr int kMessages = 200;
    HeldReader peer;
    const auto transport = this->harness_.make();
    this->harness_.run(transport->connect(urlOf(peer.url()), {}));
    // 200 × 1 KiB stays below the mark: no send waits for the peer.
    const std::vector<std::uint8_t> payload(1024, 0x5A);
    for (int i = 0; i < kMessages; ++i) {
        auto bytes = payload;
        bytes[0] = static_cast<std::uint8_t>(i);
        this->harness_.run(transport->send(TransportMessage::binary(std::move(bytes))), std::chrono::seconds(2));
    }
    peer.release();
    this->harness_.run(transport->close(1000, std::string("done")), std::chrono::seconds(10));

    ASSERT_TRUE(this->harness_.runUntil([&] { return peer.closed(); })) << "no close frame within 20 s";
    const auto received = peer.frames();
    ASSERT_EQ(received.size(), static_cast<std::size_t>(kMessages) + 1);
    for (int i = 0; i < kMessages; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(received[i].firstByte, 0x82);
        ASSERT_EQ(received[i].payload.size(), payload.size());
        EXPECT_EQ(static_cast<std::uint8_t>(received[i].payload[0]), static_cast<std::uint8_t>(i));
    }
    EXPECT_EQ(received[kMessages].firstByte, 0x88);
    EXPECT_EQ(received[kMessages].payload, std::string("\x03\xE8"
                                                       "done",
                                                       6));
}

REGISTER_TYPED_TEST_SUITE_P(
    WebSocketTransportContract, UpgradeRequestCarriesTheGivenHeaders,
    MessagesArriveInOrderPingsAreAnsweredAndTheServerCloseEndsReceive, CloseFramesWithoutAReasonOrWithoutACode,
    AnOversizeMessageIsRefusedWithA1009CloseAndFailsReceive, ServerDroppingMidStreamEndsReceiveWith1006,
    CloseSendsOneMaskedCloseFrameWithTheCodeAndReasonAfterEarlierSends,
    CloseDuringTheHandshakeDropsTheConnectionWithoutACloseFrame, NothingButCloseWorksBeforeConnect,
    ARefusedTcpConnectionFailsAsRefused, CancelledReceiveEndsTheInboundStreamForGood,
    EveryReceiveEndsOnceTheConnectionFailedOrEnded, DroppingAnOpenTransportEndsTheConnectionWithoutACloseFrame,
    SendsStartedTogetherFromAnotherThreadGoOutInCallOrder, QueuedSendsReturnAtOnceAndGoOutBeforeTheClose);

}  // namespace veska::testkit::contract
