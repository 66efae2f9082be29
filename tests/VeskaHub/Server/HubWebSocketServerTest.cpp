// The Word add-in's WebSocket server on a real loopback port: the add-in's conversation with clients written by
// others, the handshake's refusals and time limit, frame handling, peers of another user, and the stall limit.
#include "VeskaHub/Server/HubWebSocketServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "TestSupport/HubServerHarness.h"
#include "VeskaHub/WebSocket/HubWordChannel.h"
#include "VeskaHub/WebSocket/WebSocketFrame.h"
#include "VeskaHub/WebSocket/WebSocketHandshake.h"

namespace veska {
namespace hub_websocket_server_test {

using testkit::BackgroundProgram;
using testkit::HubServerHarness;
using testkit::TestSocket;

const std::string kHelpers = VESKA_SOURCE_DIR "/tests/VeskaHub/peers";
// The network tests' peers install the ws module (scripts/setup-debian.sh runs npm ci there).
const std::string kNodeModules = VESKA_SOURCE_DIR "/tests/VeskaNet/peers/node_modules";
// One fixed key for all requests, so that accepted() can work out the exact reply in advance.
const std::string kKey = "dGhlIHNhbXBsZSBub25jZQ==";

// Origin and key are parameters so that a refusal case can spoil one of them and leave the rest
// valid. The empty line at the end completes the head.
std::string request(std::uint16_t port, const std::string& origin, const std::string& key = kKey) {
    return "GET / HTTP/1.1\r\nHost: " + HubWordChannel::expectedHost(port) +
           "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\nSec-WebSocket-Key: " + key +
           "\r\nOrigin: " + origin + "\r\n\r\n";
}

std::string goodRequest(std::uint16_t port) { return request(port, std::string(HubWordChannel::origin())); }

// Compared byte for byte, so header order and spacing count, and its size tells the tests how much
// to read before the first frame.
std::string accepted() {
    return "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
           "Sec-WebSocket-Accept: " +
           WebSocketHandshake::computeAcceptKey(kKey) + "\r\n\r\n";
}

// A client has to mask its frames; the fixed mask keeps the bytes the same on each run. The
// opcodes used below are 1 text, 2 binary, 8 close, 9 ping and 10 pong.
std::string clientFrame(std::uint8_t opcode, const std::string& payload) {
    return WebSocketFrame::encodeClientFrame(opcode, payload, true, {1, 2, 3, 4}, 0, true);
}

// High byte first, as WebSocket has it: 1001 is 0x03E9 and becomes 03 E9.
std::string closeBody(std::uint16_t code) {
    return std::string{static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
}

const std::string kPing = R"({"n":3,"proto":1,"type":"ping"})";

class HubWebSocketServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Port 0 lets the system pick a free port, so test runs do not collide. The real number is
        // known after start().
        server = std::make_unique<HubWebSocketServer>(0, harness.io(), harness.mainExecutor());
        server->setCallbacks(harness.recorder());
        ASSERT_TRUE(server->start().ok());
        port = server->boundPort();
        ASSERT_NE(port, 0);
    }

    // Connects and completes the handshake; the server has announced the connection when it returns.
    TestSocket open() {
        // Waiting for one event more than there were lets a test call this again midway. An event
        // still due from an earlier connection would satisfy the wait too early, so wait for that
        // one first.
        const std::size_t before = harness.events.size();
        TestSocket socket = TestSocket::loopback(port);
        socket.write(goodRequest(port));
        EXPECT_EQ(socket.read(accepted().size()), accepted());
        EXPECT_TRUE(harness.waitForEvents(before + 1));
        return socket;
    }

    // Declared before the server, so it is destroyed after it; the server works with the harness's
    // io and executor.
    HubServerHarness harness;
    std::unique_ptr<HubWebSocketServer> server;
    std::uint16_t port = 0;
};

// ---- The add-in's conversation, with clients written by others ----

class HubWebSocketClientTest : public HubWebSocketServerTest, public ::testing::WithParamInterface<std::string> {};

// Runs the whole exchange once per client program. The final's text holds a three-byte UTF-8
// character, which must come back unchanged in the client's output.
TEST_P(HubWebSocketClientTest, AddInSaysHelloFocusPingAndReceivesAFinal) {
    std::vector<std::string> arguments;
    std::vector<std::string> environment;
    const std::string url = "ws://127.0.0.1:" + std::to_string(port) + "/";
    const std::string origin(HubWordChannel::origin());
    if (GetParam() == "node-ws") {
        // A missing module fails the test instead of skipping it, so an incomplete setup does not
        // go unnoticed.
        if (!std::filesystem::exists(kNodeModules + "/ws")) {
            FAIL() << "Node ws module missing in " << kNodeModules << ": scripts/setup-debian.sh installs it";
        }
        arguments = {"node", kHelpers + "/hub_addin_ws.js", url, origin};
        environment = {"NODE_PATH=" + kNodeModules};
    } else {
        arguments = {"/usr/bin/python3", kHelpers + "/hub_addin_websockets.py", url, origin};
    }
    // The owner's side: a pong for the ping, then a final for the add-in's document.
    harness.onMessage = [&](int id, const HubMessage& message) {
        // Hello and focus pass through here without an answer; the ping sets off both replies,
        // sent to the id it came from.
        if (const auto* ping = message.as<HubMessage::Ping>()) {
            server->send(HubMessage::Pong{ping->n}, id);
            server->send(HubMessage::Final{"T-1", "Dictated \xE2\x9C\x93 text", {}}, id);
        }
    };
    BackgroundProgram client(arguments, environment);
    ASSERT_TRUE(harness.pumpUntil([&] { return client.poll(); }, std::chrono::seconds(20))) << client.output();
    EXPECT_EQ(client.exitStatus(), 0) << client.output();
    EXPECT_NE(client.output().find("FINAL T-1 Dictated \xE2\x9C\x93 text"), std::string::npos) << client.output();
    // The client's exit does not mean the server has noticed the close yet, so the fifth event,
    // the disconnect, is waited for separately.
    ASSERT_TRUE(harness.waitForEvents(5));
    EXPECT_EQ(harness.events,
              (std::vector<std::string>{"connect 1000001", "message 1000001 hello", "message 1000001 focus",
                                        "message 1000001 ping", "disconnect 1000001"}));
    EXPECT_EQ(harness.messages[0].second, HubMessage(HubMessage::Hello{"word", "1.0", HubCaps{false, true}}));
}

// The names are mapped because a gtest parameter name may not contain a hyphen.
INSTANTIATE_TEST_SUITE_P(Clients, HubWebSocketClientTest, ::testing::Values("python-websockets", "node-ws"),
                         [](const auto& info) { return info.param == "node-ws" ? "NodeWs" : "PythonWebsockets"; });

// ---- Handshakes that are refused ----

TEST_F(HubWebSocketServerTest, RefusedHandshakesGet403AndNoCallback) {
    struct Case {
        std::string name;
        std::string bytes;
    };
    // Each case breaks one thing. The wrong host is written out in full because request() fills in
    // the expected one. In the last, the filler alone is 8193 bytes and no empty line follows, so
    // the server has to refuse by size instead of waiting for the end.
    const std::vector<Case> cases{
        {"wrong origin", request(port, "https://elsewhere.example")},
        {"bad key", request(port, std::string(HubWordChannel::origin()), "c2hvcnQ=")},
        {"wrong host", "GET / HTTP/1.1\r\nHost: localhost:" + std::to_string(port) +
                           "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\n"
                           "Sec-WebSocket-Key: " +
                           kKey + "\r\nOrigin: " + std::string(HubWordChannel::origin()) + "\r\n\r\n"},
        {"head over 8192 bytes without an end", "GET / HTTP/1.1\r\nX-Filler: " + std::string(8193, 'a')},
    };
    for (const auto& each : cases) {
        TestSocket socket = TestSocket::loopback(port);
        socket.write(each.bytes);
        std::string reply;
        // Reading up to the close shows that nothing follows the refusal.
        EXPECT_TRUE(socket.readUntilClosed(reply)) << each.name;
        EXPECT_EQ(reply, WebSocketHandshake::refusalResponse) << each.name;
    }
    // Gives a mistaken callback time to arrive before the list is checked for being empty.
    harness.pumpFor(std::chrono::milliseconds(100));
    EXPECT_TRUE(harness.events.empty());
    // Ids count accepted sockets, whatever became of them.
    TestSocket good = open();
    // Four refused sockets used up four ids, so this one is 1000005.
    EXPECT_EQ(harness.events, std::vector<std::string>{"connect " + std::to_string(1000001 + cases.size())});
}

TEST_F(HubWebSocketServerTest, SilentClientIsClosedAfterTheHandshakeTime) {
    TestSocket silent = TestSocket::loopback(port);
    TestSocket slow = TestSocket::loopback(port);
    const std::string head = goodRequest(port);
    slow.write(head.substr(0, 20));
    const auto started = std::chrono::steady_clock::now();
    std::string reply;
    ASSERT_TRUE(silent.readUntilClosed(reply, std::chrono::seconds(10)));
    // The clock starts after both connects, so it may read slightly less than the server's own.
    // With the read limit above, the close has to fall between 4.5 and about 10 seconds.
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(4500));
    // Running out of time ends the connection without the refusal response that a bad request
    // gets.
    EXPECT_EQ(reply, "");
    // A head that never ends is cut off too, however much of it came.
    ASSERT_TRUE(slow.readUntilClosed(reply, std::chrono::seconds(2)));
    EXPECT_EQ(reply, "");
    harness.pumpFor(std::chrono::milliseconds(50));
    EXPECT_TRUE(harness.events.empty());
}

// ---- Frames on an open connection ----

TEST_F(HubWebSocketServerTest, HeadSplitOverReadsAndFramesInTheSamePacket) {
    TestSocket socket = TestSocket::loopback(port);
    const std::string head = goodRequest(port);
    socket.write(head.substr(0, 30));
    // Lets the server read the first 30 bytes by themselves; otherwise both writes could arrive as
    // one.
    harness.pumpFor(std::chrono::milliseconds(50));
    // The frame follows the head directly, so bytes read past the empty line must go on to the
    // frame handling and not be lost.
    socket.write(head.substr(30) + clientFrame(1, kPing));
    EXPECT_EQ(socket.read(accepted().size()), accepted());
    ASSERT_TRUE(harness.waitForEvents(2));
    EXPECT_EQ(harness.events, (std::vector<std::string>{"connect 1000001", "message 1000001 ping"}));
}

TEST_F(HubWebSocketServerTest, ControlFramesAndViolations) {
    TestSocket socket = open();
    // A ping is answered with its payload; a pong and a text that is no hub message change nothing.
    socket.write(clientFrame(9, "0123456789") + clientFrame(10, "x") + clientFrame(1, R"({"type":"nothing"})"));
    // 2 header bytes and 10 of payload. Taking the pong out here also keeps it from turning up in
    // the first case's reply below.
    EXPECT_EQ(socket.read(12), WebSocketFrame::encodePong("0123456789"));

    struct Case {
        std::string name;
        std::string bytes;
        // The code the server's own close frame must carry: 1003 for data it does not take, 1002
        // for a breach of the protocol.
        std::uint16_t code;
        bool messageDelivered;
    };
    const std::vector<Case> cases{
        // A peer's last message and its close in one read: the message still reaches the owner, before the
        // disconnect, and the peer's code comes back.
        {"close 1001 after a message", clientFrame(1, kPing) + clientFrame(8, closeBody(1001)), 1001, true},
        {"binary message", clientFrame(2, "abc"), 1003, false},
        {"unmasked frame", WebSocketFrame::encodeServerFrame(1, kPing), 1002, false},
        // A violation drops what came in the same read.
        {"binary after a message", clientFrame(1, kPing) + clientFrame(2, "abc"), 1003, false},
    };
    // Grows with each case and is compared in full at the end, so an extra or misplaced event from
    // an earlier case shows up as well.
    std::vector<std::string> expected{"connect 1000001"};
    std::string closingId = "1000001";
    for (std::size_t index = 0; index < cases.size(); ++index) {
        const auto& each = cases[index];
        // The first case uses the connection opened above. Each later one opens its own, since the
        // one before was closed; index 3 gets id 1000004.
        if (index > 0) {
            socket = open();
            closingId = std::to_string(1000001 + index);
            expected.push_back("connect " + closingId);
        }
        socket.write(each.bytes);
        std::string reply;
        EXPECT_TRUE(socket.readUntilClosed(reply)) << each.name;
        EXPECT_EQ(reply, WebSocketFrame::encodeClose(each.code)) << each.name;
        if (each.messageDelivered) {
            expected.push_back("message " + closingId + " ping");
        }
        expected.push_back("disconnect " + closingId);
        // The disconnect must have arrived before the next open(), which counts events to
        // recognise its own connect.
        ASSERT_TRUE(harness.waitForEvents(expected.size())) << each.name;
    }
    EXPECT_EQ(harness.events, expected);
}

TEST_F(HubWebSocketServerTest, StopClosesEveryConnectionWithoutCallbacks) {
    TestSocket socket = open();
    // Still without a finished handshake, so stop() must close it too although the owner never
    // heard of it.
    TestSocket handshaking = TestSocket::loopback(port);
    server->stop();
    // A second stop() must do no harm.
    server->stop();
    std::string reply;
    EXPECT_TRUE(socket.readUntilClosed(reply));
    EXPECT_TRUE(handshaking.readUntilClosed(reply));
    // The id was valid before the stop; sending to it now must have no effect.
    server->send(HubMessage::Pong{1}, 1000001);
    harness.pumpFor(std::chrono::milliseconds(100));
    EXPECT_EQ(harness.events, std::vector<std::string>{"connect 1000001"});
    // The port no longer accepts connections either.
    EXPECT_FALSE(TestSocket::loopback(port).connected());
}

TEST_F(HubWebSocketServerTest, PeerThatStopsReadingIsDroppedAsStalled) {
    TestSocket stuck = open();
    TestSocket other = open();
    const HubMessage big = HubMessage::Final{"T", std::string(900000, 'y'), {}};
    // Six finals of 900,000 characters come to about 5.4 MB, none of which the client reads, so
    // the server's writes stop making progress. Each message alone is below the 1 MiB frame limit.
    for (int index = 0; index < 6; ++index) {
        server->send(big, 1000001);
    }
    // Two connects, then the disconnect and the stall, in that order. The long wait is there
    // because the server gives up on the peer only after its stall limit.
    ASSERT_TRUE(harness.waitForEvents(4, std::chrono::seconds(20)));
    EXPECT_EQ(harness.events[2], "disconnect 1000001");
    EXPECT_EQ(harness.events[3], "stall 1000001");
    // The other connection must still be served after the stuck one was dropped.
    other.write(clientFrame(1, kPing));
    ASSERT_TRUE(harness.waitForEvents(5));
    EXPECT_EQ(harness.events[4], "message 1000002 ping");
}

TEST_F(HubWebSocketServerTest, PeerOfAnotherUserIsNeverServed) {
    if (!testkit::runningAsRoot()) {
        GTEST_SKIP() << "needs root to run a client as another user (setpriv)";
    }
    const std::string url = "ws://127.0.0.1:" + std::to_string(port) + "/";
    BackgroundProgram client(testkit::asNobody({"/usr/bin/python3", kHelpers + "/hub_addin_websockets.py", url,
                                                std::string(HubWordChannel::origin())}),
                             {});
    ASSERT_TRUE(harness.pumpUntil([&] { return client.poll(); }, std::chrono::seconds(20))) << client.output();
    EXPECT_EQ(client.exitStatus(), 1) << client.output();
    EXPECT_NE(client.output().find("FAIL"), std::string::npos) << client.output();
    // Not even a connect is reported. The next client gets the first id, so this peer was turned
    // away before it was given one, unlike a refused handshake, which uses an id up.
    EXPECT_TRUE(harness.events.empty());
    // The same client as this user is served, with the first id.
    TestSocket own = open();
    EXPECT_EQ(harness.events, std::vector<std::string>{"connect 1000001"});
}

TEST_F(HubWebSocketServerTest, TakenPortFailsWithItsErrno) {
    // Asks for the very port that the fixture's server is listening on.
    HubWebSocketServer second(port, harness.io(), harness.mainExecutor());
    auto result = second.start();
    ASSERT_FALSE(result.ok());
    // The error is the bare errno as text; 98 is EADDRINUSE on Linux.
    EXPECT_EQ(result.error(), "98");
}

}  // namespace hub_websocket_server_test
}  // namespace veska
