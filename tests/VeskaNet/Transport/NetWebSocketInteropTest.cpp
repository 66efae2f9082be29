// The transport against WebSocket servers written by others: Python's websockets and Node's ws, both on
// 127.0.0.1, plus wss with certificates made for the run.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "TestSupport/PeerProcess.h"
#include "TestSupport/RunBlocking.h"
#include "TestSupport/TestCertificates.h"
#include "VeskaNet/Transport/NetWebSocketTransport.h"

namespace veska {
namespace {

using testkit::nodePeerInstalled;
using testkit::PeerProcess;
using testkit::peersDirectory;
using testkit::runBlocking;
using testkit::TestCertificates;

Url interopUrlOf(const std::string& text) { return *Url::parse(text); }

std::vector<std::string> peerCommand(const std::string& peer) {
    if (peer == "python-websockets") {
        // Debian's interpreter: the one on PATH may lack Debian's modules.
        return {"/usr/bin/python3", peersDirectory() + "/websockets_peer.py"};
    }
    return {"node", peersDirectory() + "/ws_peer.js"};
}

class InteropTest : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        if (GetParam() == "node-ws" && !nodePeerInstalled()) {
            FAIL() << "Node ws module missing in tests/VeskaNet/peers: scripts/setup-debian.sh installs it";
        }
        peer_ = std::make_unique<PeerProcess>(peerCommand(GetParam()));
    }

    std::string url() const { return "ws://127.0.0.1:" + std::to_string(peer_->port()) + "/api/v1/stream"; }

    std::unique_ptr<PeerProcess> peer_;
};

std::vector<std::uint8_t> pattern(std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<std::uint8_t>(i * 31 + 7);
    }
    return bytes;
}

TEST_P(InteropTest, EchoPingFragmentsLargeMessageAndServerClose) {
    NetWebSocketTransport transport;
    runBlocking(transport.connect(interopUrlOf(url()), {{"Origin", "https://veska.example"}}));

    const TransportMessage text = TransportMessage::text("hello \xE2\x9C\x93");
    const TransportMessage binary = TransportMessage::binary(pattern(256));
    const TransportMessage large = TransportMessage::binary(pattern(65536));
    for (const auto& message : {text, binary, large}) {
        runBlocking(transport.send(message));
        EXPECT_EQ(runBlocking(transport.receive()), message);
    }

    runBlocking(transport.send(TransportMessage::text("ping")));
    EXPECT_EQ(runBlocking(transport.receive()), TransportMessage::text("pong:ok"));

    runBlocking(transport.send(TransportMessage::text("fragment:3")));
    EXPECT_EQ(runBlocking(transport.receive()), TransportMessage::text("abcdefghij"));

    runBlocking(transport.send(TransportMessage::text("close:4001:bye")));
    try {
        runBlocking(transport.receive());
        ADD_FAILURE() << "receive succeeded after the server's close";
    } catch (const TransportCloseError& error) {
        EXPECT_EQ(error.code(), 4001);
        EXPECT_EQ(error.reason(), std::optional<std::string>("bye"));
        EXPECT_FALSE(error.httpStatus());
    }
    runBlocking(transport.close(1000, std::nullopt));
}

INSTANTIATE_TEST_SUITE_P(Peers, InteropTest, ::testing::Values("python-websockets", "node-ws"),
                         [](const auto& info) { return info.param == "node-ws" ? "NodeWs" : "PythonWebsockets"; });

class SecureInteropTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { certificates_ = new TestCertificates; }
    static void TearDownTestSuite() {
        delete certificates_;
        certificates_ = nullptr;
    }

    static std::unique_ptr<PeerProcess> serverWith(const std::string& certificate) {
        return std::make_unique<PeerProcess>(std::vector<std::string>{
            "/usr/bin/python3", peersDirectory() + "/websockets_peer.py", "--cert",
            certificates_->certificateFile(certificate), "--key", certificates_->keyFile(certificate)});
    }

    static TlsOptions trustingTestCa() { return TlsOptions{certificates_->trustedCaFile()}; }

    static inline TestCertificates* certificates_ = nullptr;
};

TEST_F(SecureInteropTest, VerifiedConnectionByNameAndByAddress) {
    const auto peer = serverWith("localhost");
    // As the shell would: one options value, given to the factory, for every transport it makes.
    const auto makeTransport = NetWebSocketTransport::factory(trustingTestCa());
    for (const std::string host : {"localhost", "127.0.0.1"}) {
        SCOPED_TRACE(host);
        const auto transport = makeTransport();
        runBlocking(transport->connect(interopUrlOf("wss://" + host + ":" + std::to_string(peer->port())), {}));
        runBlocking(transport->send(TransportMessage::text("over tls")));
        EXPECT_EQ(runBlocking(transport->receive()), TransportMessage::text("over tls"));
        runBlocking(transport->close(1000, std::nullopt));
    }
}

TEST_F(SecureInteropTest, RefusesWrongHostUntrustedCaAndTheSystemStoreForATestCa) {
    struct Case {
        const char* name;
        std::string certificate;
        TlsOptions options;
    };
    const Case cases[] = {
        {"certificate for another host", "other-host", trustingTestCa()},
        {"certificate from an untrusted CA", "stranger", trustingTestCa()},
        {"test CA unknown to the system store", "localhost", TlsOptions{}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto peer = serverWith(c.certificate);
        NetWebSocketTransport transport(c.options);
        try {
            runBlocking(transport.connect(interopUrlOf("wss://localhost:" + std::to_string(peer->port())), {}));
            ADD_FAILURE() << "connected";
        } catch (const TransportCloseError& error) {
            ADD_FAILURE() << "close error instead of a TLS failure: " << error.what();
        } catch (const std::system_error& error) {
            EXPECT_NE(std::string(error.what()).find("certificate verify failed"), std::string::npos) << error.what();
        }
    }
}

}  // namespace
}  // namespace veska
