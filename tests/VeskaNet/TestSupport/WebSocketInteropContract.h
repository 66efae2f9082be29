/*
 * Runs a WebSocket transport against real peer processes and checks echoes, a server-initiated
 * close, calls from a worker thread and TLS certificate checks. The fixture starts a peer, builds
 * its URL from the port the peer reports, and drives the transport's awaitables through the
 * harness, which also supplies the expected endings where transports differ. Plain rows share two
 * scenario methods and pass only the peer's name; TLS rows share one lazily made certificate set,
 * released after the suite's last row.
 */
#pragma once

// Each WebSocket transport against servers written by others: Python's websockets and Node's ws on 127.0.0.1,
// and wss with certificates made for the run. Written once, run against each transport with its harness (see
// WebSocketTransportContract.h), which also says how its transport reports a refused certificate.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "TestSupport/PeerProcess.h"
#include "TestSupport/TestCertificates.h"
#include "TestSupport/WebSocketTransportContract.h"

namespace veska::testkit::contract {

// Byte i is (i * 31 + 7) mod 256: 7, 38, 69 and so on, with i = 8 giving 255 and i = 9 wrapping to
// 30. As 31 is odd, 256 consecutive bytes hold every value once, so a lost, shifted or altered
// byte shows up in the comparison.
inline std::vector<std::uint8_t> interopPattern(std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<std::uint8_t>(i * 31 + 7);
    }
    return bytes;
}

template <typename Harness>
class WebSocketInteropContract : public ::testing::Test {
protected:
    // Deleting the set also removes its folder. The pointer goes back to null so that a later use
    // makes a new set instead of touching the freed one.
    static void TearDownTestSuite() {
        delete certificates_;
        certificates_ = nullptr;
    }

    // The peer's echo server; null (the row failed) when the Node one lacks its modules.
    static std::unique_ptr<PeerProcess> echoPeer(const std::string& peer) {
        // Only "node-ws" selects the Node server; any other name starts the Python one.
        if (peer == "node-ws") {
            if (!nodePeerInstalled()) {
                ADD_FAILURE() << "Node ws module missing in tests/VeskaNet/peers: scripts/setup-debian.sh installs it";
                return nullptr;
            }
            return std::make_unique<PeerProcess>(std::vector<std::string>{"node", peersDirectory() + "/ws_peer.js"});
        }
        // Debian's interpreter: the one on PATH may lack Debian's modules.
        return std::make_unique<PeerProcess>(
            std::vector<std::string>{"/usr/bin/python3", peersDirectory() + "/websockets_peer.py"});
    }
    static std::string echoUrl(const PeerProcess& peer) {
        return "ws://127.0.0.1:" + std::to_string(peer.port()) + "/api/v1/stream";
    }

    // Made on first use, for the rows over TLS only.
    static TestCertificates& certificates() {
        // If the constructor throws, the pointer stays null and the next row that needs
        // certificates tries again.
        if (certificates_ == nullptr) {
            certificates_ = new TestCertificates;
        }
        return *certificates_;
    }
    // The argument is a base name from TestCertificates: "localhost" serves localhost.pem with
    // localhost.key, and the two must come from the same pair.
    static std::unique_ptr<PeerProcess> tlsServerWith(const std::string& certificate) {
        return std::make_unique<PeerProcess>(std::vector<std::string>{
            "/usr/bin/python3", peersDirectory() + "/websockets_peer.py", "--cert",
            certificates().certificateFile(certificate), "--key", certificates().keyFile(certificate)});
    }
    static TlsOptions trustingTestCa() { return TlsOptions{certificates().trustedCaFile()}; }

    // Each exchange is finished before the next begins, since receive() hands out messages in
    // order and a leftover reply would be taken for the answer to the next step. The close comes
    // last because it ends the connection.
    void echoPingFragmentsLargeMessageAndServerClose(const std::string& peerName) {
        const auto peer = echoPeer(peerName);
        ASSERT_TRUE(peer);
        const auto transport = harness_.make();
        // A transport whose connect() only starts the handshake makes the first send wait for it.
        harness_.run(transport->connect(urlOf(echoUrl(*peer)), {{"Origin", "https://veska.example"}}));

        // The three escaped bytes are one UTF-8 character, so the text row covers more than ASCII.
        const TransportMessage text = TransportMessage::text("hello \xE2\x9C\x93");
        const TransportMessage binary = TransportMessage::binary(interopPattern(256));
        // 65536 is one more than a 16-bit frame length can hold, so sent as a single frame this
        // needs the 64-bit length form; the 256-byte message needs the 16-bit one.
        const TransportMessage large = TransportMessage::binary(interopPattern(65536));
        for (const auto& message : {text, binary, large}) {
            harness_.run(transport->send(message));
            EXPECT_EQ(harness_.run(transport->receive()), message);
        }

        harness_.run(transport->send(TransportMessage::text("ping")));
        EXPECT_EQ(harness_.run(transport->receive()), TransportMessage::text("pong:ok"));

        // The reply must come out of a single receive() as one joined text, not piece by piece.
        harness_.run(transport->send(TransportMessage::text("fragment:3")));
        EXPECT_EQ(harness_.run(transport->receive()), TransportMessage::text("abcdefghij"));

        harness_.run(transport->send(TransportMessage::text("close:4001:bye")));
        // The harness's list sets both the endings and their number: as many receives are made as
        // it has entries.
        const auto expected = Harness::receivesAfterTheServersClose(4001, "bye");
        EXPECT_EQ(receiveEndings(harness_, *transport, expected.size()), expected);
        // Closing after the server has already closed must still complete; an exception here fails
        // the row.
        harness_.run(transport->close(1000, std::nullopt));
    }

    // Every call, connect and close included, is made through runOnWorker, so the transport is
    // never called into from the test's own thread here.
    void callersOnAnotherThreadGetTheSameEcho(const std::string& peerName) {
        const auto peer = echoPeer(peerName);
        ASSERT_TRUE(peer);
        const auto transport = harness_.make();
        harness_.runOnWorker(transport->connect(urlOf(echoUrl(*peer)), {}));
        const TransportMessage messages[] = {TransportMessage::text("from a worker"),
                                             TransportMessage::binary(interopPattern(4096))};
        for (const auto& message : messages) {
            harness_.runOnWorker(transport->send(message));
            EXPECT_EQ(harness_.runOnWorker(transport->receive()), message);
        }
        harness_.runOnWorker(transport->close(1000, std::nullopt));
    }

    // Static, so the rows of one harness type share a set although each row gets its own fixture
    // object; each harness type has its own pointer.
    static inline TestCertificates* certificates_ = nullptr;
    Harness harness_;
};

TYPED_TEST_SUITE_P(WebSocketInteropContract);

TYPED_TEST_P(WebSocketInteropContract, EchoPingFragmentsLargeMessageAndServerCloseWithPythonWebsockets) {
    // The base class depends on the template parameter, so its members are found only through
    // this->.
    this->echoPingFragmentsLargeMessageAndServerClose("python-websockets");
}

TYPED_TEST_P(WebSocketInteropContract, EchoPingFragmentsLargeMessageAndServerCloseWithNodeWs) {
    this->echoPingFragmentsLargeMessageAndServerClose("node-ws");
}

TYPED_TEST_P(WebSocketInteropContract, CallersOnAnotherThreadGetTheSameEchoWithPythonWebsockets) {
    this->callersOnAnotherThreadGetTheSameEcho("python-websockets");
}

TYPED_TEST_P(WebSocketInteropContract, CallersOnAnotherThreadGetTheSameEchoWithNodeWs) {
    this->callersOnAnotherThreadGetTheSameEcho("node-ws");
}

TYPED_TEST_P(WebSocketInteropContract, VerifiedTlsConnectionByNameAndByAddress) {
    const auto peer = this->tlsServerWith("localhost");
    // As the shell would: one options value, given to the factory, for every transport it makes.
    const auto makeTransport = this->harness_.factory(this->trustingTestCa());
    for (const std::string host : {"localhost", "127.0.0.1"}) {
        SCOPED_TRACE(host);
        const auto transport = makeTransport();
        this->harness_.run(transport->connect(urlOf("wss://" + host + ":" + std::to_string(peer->port())), {}));
        this->harness_.run(transport->send(TransportMessage::text("over tls")));
        EXPECT_EQ(this->harness_.run(transport->receive()), TransportMessage::text("over tls"));
        this->harness_.run(transport->close(1000, std::nullopt));
    }
}

// Nothing goes over a connection whose certificate failed: the first failure is the TLS stack's error (no
// close error), and the harness checks where and how its transport reports it.
TYPED_TEST_P(WebSocketInteropContract, RefusesWrongHostUntrustedCaAndTheSystemStoreForATestCa) {
    struct Case {
        const char* name;
        std::string certificate;
        TlsOptions options;
    };
    // Each case has one thing wrong. The first has a trusted issuer but the wrong name, the second
    // the right name but an untrusted issuer, and the third is the certificate accepted in the row
    // above, refused only because the default options do not name the test CA.
    const Case cases[] = {
        {"certificate for another host", "other-host", this->trustingTestCa()},
        {"certificate from an untrusted CA", "stranger", this->trustingTestCa()},
        {"test CA unknown to the system store", "localhost", TlsOptions{}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto peer = this->tlsServerWith(c.certificate);
        const auto transport = this->harness_.make(c.options);
        // attemptWith goes on to a send and a receive when connect() returns, so a transport that
        // reports the refusal late is caught as well.
        const Attempt attempt =
            attemptWith(this->harness_, *transport, "wss://localhost:" + std::to_string(peer->port()));
        const auto first = attempt.first();
        // Fatal, because the next line dereferences the failure; it also ends the row, leaving out
        // the remaining cases.
        ASSERT_TRUE(first) << "sent over an unverified connection";
        // endingOf leaves the category empty only for a TransportCloseError, so an empty one means
        // the failure looked like an ordinary close.
        EXPECT_FALSE(first->category.empty()) << "close error instead of a TLS failure: " << *first;
        TypeParam::checkAttemptWithARefusedCertificate(attempt);
    }
}

// Every TYPED_TEST_P row has to be listed here, as googletest reports a row defined but not
// registered as an error.
REGISTER_TYPED_TEST_SUITE_P(WebSocketInteropContract, EchoPingFragmentsLargeMessageAndServerCloseWithPythonWebsockets,
                            EchoPingFragmentsLargeMessageAndServerCloseWithNodeWs,
                            CallersOnAnotherThreadGetTheSameEchoWithPythonWebsockets,
                            CallersOnAnotherThreadGetTheSameEchoWithNodeWs, VerifiedTlsConnectionByNameAndByAddress,
                            RefusesWrongHostUntrustedCaAndTheSystemStoreForATestCa);

}  // namespace veska::testkit::contract
