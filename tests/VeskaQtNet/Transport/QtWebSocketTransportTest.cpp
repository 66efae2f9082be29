/*
 * Checks how failed handshakes and malformed frames surface through QtWebSocketTransport. Each
 * test scripts a raw TCP server, connects, and turns what receive() or send() throws into an
 * Ending that can be compared. connect() is expected to succeed even when the upgrade is later
 * refused, so the failures are looked for in the calls after it.
 */
#include "VeskaQtNet/Transport/QtWebSocketTransport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <system_error>
#include <vector>

#include <asio/ip/tcp.hpp>

#include "QtSupport/QtTestLoop.h"
#include "TestSupport/ScriptedServer.h"
#include "VeskaCore/Transport/TransportCloseError.h"

namespace veska {
namespace {

using testkit::QtTestLoop;
using testkit::readRequestHead;
using testkit::readUntilClosed;
using testkit::ScriptedServer;
using testkit::serverFrame;
using testkit::switchingReply;
using testkit::writeAll;

Url urlOf(const std::string& text) { return *Url::parse(text); }

// How an operation ended, as one comparable value.
struct Ending {
    // Stays 0 when the error was not a TransportCloseError.
    std::uint16_t code = 0;
    std::optional<std::string> reason;
    std::optional<int> httpStatus;
    bool hasBody = false;
    std::string otherError;  // the category of an error that is not a TransportCloseError
    std::string otherWhat;   // and its what(), for messages only

    // Leaves out otherWhat, so a socket error matches by its category whatever its message says.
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

class QtWebSocketTransportTest : public ::testing::Test {
protected:
    // Runs an operation that is expected to fail and sorts its exception into an Ending. Success
    // is recorded as a test failure and gives an empty Ending, so the caller's comparison still
    // runs.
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

// One way of refusing the upgrade; inReason is a fragment that the close reason must contain, not
// the full text.
struct RefusalCase {
    const char* name;
    std::string reply;  // empty: the server closes without answering
    std::string inReason;
};

TEST_F(QtWebSocketTransportTest, ConnectSucceedsAndARefusedUpgradeShowsInReceiveAndSendWithoutStatus) {
    const std::string json = R"({"error":"client_outdated"})";
    // The 426 row computes its Content-Length from the body, 27 bytes here, so the JSON can change
    // without breaking the reply.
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
        // A missing reason counts as an empty string, which contains none of the fragments, so it
        // fails here too.
        EXPECT_NE(received.reason.value_or("").find(c.inReason), std::string::npos) << received;
        // The send comes after the ending has been received and must still report the socket
        // error, not the 1006 close.
        EXPECT_EQ(endingOf(transport.send(TransportMessage::text("start"))), systemEnding("qt-socket"));
    }
}

// The server reads the request and then holds the socket open without replying, so it is the
// client's 300 ms request timeout that ends the attempt, well inside the 20 s limit of run().
TEST_F(QtWebSocketTransportTest, AHandshakeThatNeverEndsIsGivenUpAtTheRequestTimeout) {
    ScriptedServer server([&](asio::ip::tcp::socket& socket) {
        readRequestHead(socket);
        readUntilClosed(socket);
    });
    QtWebSocketTransport transport(qt_.session({}, std::chrono::milliseconds(300)));
    qt_.run(transport.connect(urlOf(server.url()), {}));
    // Sent while the handshake is still pending, so this call waits until the timeout and then
    // fails. The receive below still finds the reason afterwards.
    EXPECT_EQ(endingOf(transport.send(TransportMessage::text("waits for the handshake"))), systemEnding("qt-socket"));
    EXPECT_EQ(endingOf(transport.receive()), closeEnding(1006, "The request timed out"));
}

// In both frames 0xC3 opens a two-byte UTF-8 sequence, but "(" is 0x28, outside the continuation
// range 0x80 to 0xBF. The close payload starts with 0x03 0xE8, which is code 1000, so the expected
// 1007 shows that the bad reason overrides the code the server sent.
TEST_F(QtWebSocketTransportTest, InvalidUtf8EndsTheConnectionWith1007) {
    // Qt refuses the frame and closes with 1007 itself, so a close reason that is not UTF-8 never reaches us.
    const std::pair<const char*, std::string> cases[] = {
        {"text message", serverFrame(0x81, "bad \xC3(")},
        {"close reason", serverFrame(0x88, std::string("\x03\xE8\xC3(", 4))},
    };
    for (const auto& [name, frame] : cases) {
        SCOPED_TRACE(name);
        // The init-capture makes a copy of frame, because C++17 lambdas can't capture a structured
        // binding directly.
        ScriptedServer server([&, frame = frame](asio::ip::tcp::socket& socket) {
            // Reply and frame go out in one write, so the bad frame may reach the client together
            // with the end of the handshake.
            writeAll(socket, switchingReply(readRequestHead(socket)) + frame);
            // Keeps the server's side open until the client closes; an early drop could end the
            // connection with another code.
            readUntilClosed(socket);
        });
        QtWebSocketTransport transport(qt_.session());
        qt_.run(transport.connect(urlOf(server.url()), {}));
        EXPECT_EQ(endingOf(transport.receive()), closeEnding(1007, "Invalid UTF-8 code encountered."));
    }
}

}  // namespace
}  // namespace veska
