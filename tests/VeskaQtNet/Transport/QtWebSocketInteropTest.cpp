// The Qt transport against WebSocket servers written by others, the same peers and cases as the network
// transport's: Python's websockets and Node's ws on 127.0.0.1, and wss with certificates made for the run.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "QtSupport/QtTestLoop.h"
#include "TestSupport/PeerProcess.h"
#include "TestSupport/TestCertificates.h"
#include "VeskaCore/Transport/TransportCloseError.h"
#include "VeskaQtNet/Transport/QtWebSocketTransport.h"

namespace veska {
namespace {

using testkit::nodePeerInstalled;
using testkit::PeerProcess;
using testkit::peersDirectory;
using testkit::QtTestLoop;
using testkit::TestCertificates;

Url interopUrl(const std::string& text) { return *Url::parse(text); }

std::vector<std::string> peerCommand(const std::string& peer) {
    if (peer == "python-websockets") {
        // Debian's interpreter: the one on PATH may lack Debian's modules.
        return {"/usr/bin/python3", peersDirectory() + "/websockets_peer.py"};
    }
    return {"node", peersDirectory() + "/ws_peer.js"};
}

std::vector<std::uint8_t> interopPattern(std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<std::uint8_t>(i * 31 + 7);
    }
    return bytes;
}

class QtInteropTest : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        if (GetParam() == "node-ws" && !nodePeerInstalled()) {
            FAIL() << "Node ws module missing in tests/VeskaNet/peers: scripts/setup-debian.sh installs it";
        }
        peer_ = std::make_unique<PeerProcess>(peerCommand(GetParam()));
    }

    std::string url() const { return "ws://127.0.0.1:" + std::to_string(peer_->port()) + "/api/v1/stream"; }

    QtTestLoop qt_;
    std::unique_ptr<PeerProcess> peer_;
};

TEST_P(QtInteropTest, EchoPingFragmentsLargeMessageAndServerClose) {
    QtWebSocketTransport transport(qt_.session());
    // Sends right after connect() wait for the handshake that connect() only started.
    qt_.run(transport.connect(interopUrl(url()), {{"Origin", "https://veska.example"}}));

    const TransportMessage text = TransportMessage::text("hello \xE2\x9C\x93");
    const TransportMessage binary = TransportMessage::binary(interopPattern(256));
    const TransportMessage large = TransportMessage::binary(interopPattern(65536));
    for (const auto& message : {text, binary, large}) {
        qt_.run(transport.send(message));
        EXPECT_EQ(qt_.run(transport.receive()), message);
    }

    qt_.run(transport.send(TransportMessage::text("ping")));
    EXPECT_EQ(qt_.run(transport.receive()), TransportMessage::text("pong:ok"));

    qt_.run(transport.send(TransportMessage::text("fragment:3")));
    EXPECT_EQ(qt_.run(transport.receive()), TransportMessage::text("abcdefghij"));

    qt_.run(transport.send(TransportMessage::text("close:4001:bye")));
    for (int attempt = 0; attempt < 2; ++attempt) {
        // A connection that ended keeps failing the same way.
        try {
            qt_.run(transport.receive());
            ADD_FAILURE() << "receive succeeded after the server's close";
        } catch (const TransportCloseError& error) {
            EXPECT_EQ(error, TransportCloseError(4001, "bye"));
        }
    }
    qt_.run(transport.close(1000, std::nullopt));
}

TEST_P(QtInteropTest, CallersOnAnotherThreadGetTheSameEcho) {
    QtWebSocketTransport transport(qt_.session());
    const auto worker = qt_.workerExecutor();
    qt_.run(transport.connect(interopUrl(url()), {}), std::chrono::seconds(20), worker);
    const TransportMessage messages[] = {TransportMessage::text("from a worker"),
                                         TransportMessage::binary(interopPattern(4096))};
    for (const auto& message : messages) {
        qt_.run(transport.send(message), std::chrono::seconds(20), worker);
        EXPECT_EQ(qt_.run(transport.receive(), std::chrono::seconds(20), worker), message);
    }
    qt_.run(transport.close(1000, std::nullopt), std::chrono::seconds(20), worker);
}

INSTANTIATE_TEST_SUITE_P(Peers, QtInteropTest, ::testing::Values("python-websockets", "node-ws"),
                         [](const auto& info) { return info.param == "node-ws" ? "NodeWs" : "PythonWebsockets"; });

class QtSecureInteropTest : public ::testing::Test {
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
    QtTestLoop qt_;
};

TEST_F(QtSecureInteropTest, VerifiedConnectionByNameAndByAddress) {
    const auto peer = serverWith("localhost");
    // As with the other transport: one options value, given to the factory, for every transport it makes.
    const auto makeTransport = QtWebSocketTransport::factory(qt_.session(trustingTestCa()));
    for (const std::string host : {"localhost", "127.0.0.1"}) {
        SCOPED_TRACE(host);
        const auto transport = makeTransport();
        qt_.run(transport->connect(interopUrl("wss://" + host + ":" + std::to_string(peer->port())), {}));
        qt_.run(transport->send(TransportMessage::text("over tls")));
        EXPECT_EQ(qt_.run(transport->receive()), TransportMessage::text("over tls"));
        qt_.run(transport->close(1000, std::nullopt));
    }
}

TEST_F(QtSecureInteropTest, RefusesWrongHostUntrustedCaAndTheSystemStoreForATestCa) {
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
        QtWebSocketTransport transport(qt_.session(c.options));
        qt_.run(transport.connect(interopUrl("wss://localhost:" + std::to_string(peer->port())), {}));
        try {
            qt_.run(transport.send(TransportMessage::text("secret")));
            ADD_FAILURE() << "sent over an unverified connection";
        } catch (const TransportCloseError& error) {
            ADD_FAILURE() << "close error instead of a socket failure: " << error.what();
        } catch (const std::system_error& error) {
            EXPECT_EQ(error.code().category().name(), std::string("qt-socket")) << error.what();
        }
        try {
            qt_.run(transport.receive());
            ADD_FAILURE() << "received over an unverified connection";
        } catch (const TransportCloseError& error) {
            EXPECT_EQ(error.code(), 1006);
            EXPECT_FALSE(error.httpStatus());
            EXPECT_TRUE(error.reason() && !error.reason()->empty());
        }
    }
}

}  // namespace
}  // namespace veska
