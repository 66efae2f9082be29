// The hub's WebSocket handshake and server frame codec, behind a plain loopback socket, against clients
// written by others (Node's ws and Python's websockets), and against raw bytes no library would send.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "TestSupport/LoopbackWordServer.h"
#include "VeskaHub/WebSocket/HubWordChannel.h"
#include "VeskaHub/WebSocket/WebSocketFrame.h"
#include "VeskaHub/WebSocket/WebSocketHandshake.h"

namespace veska {
namespace word_channel_interop_test {

using testkit::exchangeRaw;
using testkit::LoopbackWordServer;
using testkit::runProgram;

// The macro must expand to a string literal, because the path is joined to it at compile time.
const std::string kPeers = VESKA_SOURCE_DIR "/tests/VeskaHub/peers";
// The Node peer reuses the ws module that the network tests install (scripts/setup-debian.sh runs npm ci).
const std::string kNodeModules = VESKA_SOURCE_DIR "/tests/VeskaNet/peers/node_modules";

// The parameter names the client program. GoogleTest builds a new fixture for each test, so every
// run has its own server and its connection list holds only that run.
class WordChannelInteropTest : public ::testing::TestWithParam<std::string> {
protected:
    // A fatal failure here keeps the test body from running. A missing module thus shows up as a
    // failure with its remedy, not as a silently skipped client.
    void SetUp() override {
        if (GetParam() == "node-ws" && !std::filesystem::exists(kNodeModules + "/ws")) {
            FAIL() << "Node ws module missing in " << kNodeModules << ": scripts/setup-debian.sh installs it";
        }
    }

    // Both scripts take the URL, the origin and the scenario in this order, so they must change
    // together. Any parameter other than node-ws runs the Python script, and a third client needs
    // its own branch.
    testkit::ProgramRun client(const std::string& scenario) {
        const std::string url = "ws://127.0.0.1:" + std::to_string(server.port()) + "/";
        const std::string origin(HubWordChannel::origin());
        if (GetParam() == "node-ws") {
            return runProgram({"node", kPeers + "/ws_client.js", url, origin, scenario}, {"NODE_PATH=" + kNodeModules});
        }
        return runProgram({"/usr/bin/python3", kPeers + "/websockets_client.py", url, origin, scenario}, {});
    }

    LoopbackWordServer server;
};

TEST_P(WordChannelInteropTest, TextPingAndCleanClose) {
    const auto run = client("session");
    EXPECT_EQ(run.exitStatus, 0) << run.output;
    // The client has already exited here, so its own verdict and output are reported before the
    // server's view is examined. The size assertion must come before the indexing.
    const auto connections = server.connections(1);
    ASSERT_EQ(connections.size(), 1u);
    EXPECT_FALSE(connections[0].refusal);
    EXPECT_EQ(connections[0].texts.size(), 2u);
    // The check mark takes three bytes in UTF-8, so this also shows that text beyond ASCII arrives
    // unchanged.
    EXPECT_EQ(connections[0].texts[0], "hello \xE2\x9C\x93");
    EXPECT_EQ(connections[0].pings, 1);
    EXPECT_EQ(connections[0].closeCode, std::optional<std::uint16_t>(1000));
}

TEST_P(WordChannelInteropTest, BinaryMessageIsRefusedWith1003) {
    const auto run = client("binary");
    EXPECT_EQ(run.exitStatus, 0) << run.output;
    const auto connections = server.connections(1);
    ASSERT_EQ(connections.size(), 1u);
    EXPECT_EQ(connections[0].closeCode, std::optional<std::uint16_t>(1003));
}

TEST_P(WordChannelInteropTest, ForeignOriginIsRefused) {
    const auto run = client("bad-origin");
    EXPECT_EQ(run.exitStatus, 0) << run.output;
    const auto connections = server.connections(1);
    ASSERT_EQ(connections.size(), 1u);
    // The refusal happens during the handshake, before any frame is exchanged, so the reason is
    // checked here and not a close code.
    EXPECT_EQ(connections[0].refusal, std::optional<RefusalReason>(RefusalReason::invalidOrigin));
}

// GoogleTest allows no hyphens in test names, hence the mapping. Names must also be unique, so a
// further client needs its own name here.
INSTANTIATE_TEST_SUITE_P(Clients, WordChannelInteropTest, ::testing::Values("python-websockets", "node-ws"),
                         [](const auto& info) { return info.param == "node-ws" ? "NodeWs" : "PythonWebsockets"; });

// Only the Node client runs this scenario, so it stands outside the fixture and repeats the module
// check.
TEST(WordChannelRefusalTest, WrongVersionFromNodeWs) {
    if (!std::filesystem::exists(kNodeModules + "/ws")) {
        FAIL() << "Node ws module missing in " << kNodeModules << ": scripts/setup-debian.sh installs it";
    }
    LoopbackWordServer server;
    const auto run = runProgram({"node", kPeers + "/ws_client.js", "ws://127.0.0.1:" + std::to_string(server.port()),
                                 std::string(HubWordChannel::origin()), "version8"},
                                {"NODE_PATH=" + kNodeModules});
    EXPECT_EQ(run.exitStatus, 0) << run.output;
    // If no connection was recorded, at(0) throws, and GoogleTest reports that as a failure.
    EXPECT_EQ(server.connections(1).at(0).refusal, std::optional<RefusalReason>(RefusalReason::unsupportedVersion));
}

// Only the key and the version vary; the rest is what the hub expects, so a refusal can be traced
// to one of these two. The empty line at the end completes the head, and bytes appended after it
// count as frames.
std::string requestHead(std::uint16_t port, const std::string& key, const std::string& version) {
    return "GET / HTTP/1.1\r\nHost: " + HubWordChannel::expectedHost(port) +
           "\r\nOrigin: " + std::string(HubWordChannel::origin()) +
           "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n" + "Sec-WebSocket-Key: " + key +
           "\r\nSec-WebSocket-Version: " + version + "\r\n\r\n";
}

TEST(WordChannelRefusalTest, RawClientsBreakingTheRules) {
    LoopbackWordServer server;
    // Its 24 base64 characters with two pads hold 16 bytes, the length the protocol demands. The
    // bad key's 8 characters with one pad hold only 5.
    const std::string goodKey = "dGhlIHNhbXBsZSBub25jZQ==";
    // A bad key and a wrong version get the fixed 403 and the socket closed.
    EXPECT_EQ(exchangeRaw(server.port(), requestHead(server.port(), "c2hvcnQ=", "13")),
              WebSocketHandshake::refusalResponse);
    EXPECT_EQ(exchangeRaw(server.port(), requestHead(server.port(), goodKey, "8")),
              WebSocketHandshake::refusalResponse);
    // An unmasked frame after a good handshake is answered with close 1002.
    const std::string unmasked = WebSocketFrame::encodeClientFrame(1, "hi", true, {}, 0, false);
    // Request and frame are passed as one string, so the server must not lose bytes that follow
    // the head.
    const std::string reply = exchangeRaw(server.port(), requestHead(server.port(), goodKey, "13") + unmasked);
    // The accept value is computed from the key alone, so it can be written out, but it must
    // change whenever goodKey does. Comparing the entire reply also shows that nothing else is
    // sent before the close.
    EXPECT_EQ(reply,
              "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
              "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n" +
                  WebSocketFrame::encodeClose(1002));
    // A close code that may not travel is not echoed.
    const std::string close1005 = WebSocketFrame::encodeClientFrame(8, "\x03\xED", true, {1, 2, 3, 4}, 0, true);
    // This frame is properly masked, leaving the code 1005 (03 ED) as its only offence. The
    // handshake response comes first in the reply, so just the end is compared.
    const std::string reply1005 = exchangeRaw(server.port(), requestHead(server.port(), goodKey, "13") + close1005);
    EXPECT_TRUE(reply1005.ends_with(WebSocketFrame::encodeClose(1002))) << reply1005;

    // The exchanges above ran one after another, so the indexes follow their order: two refusals,
    // then two closes. Another exchange means a new count here.
    const auto connections = server.connections(4);
    ASSERT_EQ(connections.size(), 4u);
    EXPECT_EQ(connections[0].refusal, std::optional<RefusalReason>(RefusalReason::invalidKeyLength));
    EXPECT_EQ(connections[1].refusal, std::optional<RefusalReason>(RefusalReason::unsupportedVersion));
    EXPECT_EQ(connections[2].closeCode, std::optional<std::uint16_t>(1002));
    EXPECT_EQ(connections[3].closeCode, std::optional<std::uint16_t>(1002));
}

}  // namespace word_channel_interop_test
}  // namespace veska
