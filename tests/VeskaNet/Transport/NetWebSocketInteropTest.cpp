// The network transport against WebSocket servers written by others, in the contract both transports keep.
#include "TestSupport/NetTransportHarness.h"
#include "TestSupport/WebSocketInteropContract.h"

namespace veska::testkit::contract {

INSTANTIATE_TYPED_TEST_SUITE_P(Net, WebSocketInteropContract, ::testing::Types<NetTransportHarness>, HarnessNames);

namespace {

// A refused certificate is a setup problem the user must fix, not an outage: the failure must say which
// check failed, in the TLS stack's words, or the log can only say "unreachable".
class NetWebSocketTlsRefusalTest : public WebSocketInteropContract<NetTransportHarness> {};

TEST_F(NetWebSocketTlsRefusalTest, ARefusedCertificateNamesWhy) {
    struct Case {
        const char* certificate;
        const char* host;
        bool trustTestCa;
        const char* reason;
    };
    const Case cases[] = {
        {"self-signed", "localhost", true, "self-signed certificate"},
        {"expired", "localhost", true, "certificate has expired"},
        {"not-yet-valid", "localhost", true, "certificate is not yet valid"},
        {"other-host", "localhost", true, "hostname mismatch"},
        {"other-host", "127.0.0.1", true, "IP address mismatch"},
        {"stranger", "localhost", true, "unable to get local issuer certificate"},
        {"localhost", "localhost", false, "unable to get local issuer certificate"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.certificate) + " at " + c.host);
        const auto peer = tlsServerWith(c.certificate);
        const auto transport = harness_.make(c.trustTestCa ? trustingTestCa() : TlsOptions{});
        const auto failure = failureOf(
            harness_,
            transport->connect(urlOf("wss://" + std::string(c.host) + ":" + std::to_string(peer->port())), {}));
        ASSERT_TRUE(failure) << "connected over a certificate that should fail";
        EXPECT_NE(failure->what.find(c.reason), std::string::npos) << *failure;
        EXPECT_NE(failure->what.find("certificate verify failed"), std::string::npos) << *failure;
    }
}

}  // namespace

}  // namespace veska::testkit::contract
