/*
 * Checks the upgrade request a client writes and the key and accept values that go with it.
 * Requests are compared as exact text, so header order, letter case and line endings all count.
 * write() takes the key as an argument, which keeps its output predictable, while makeKey() is
 * tested separately for form and freshness.
 */
#include "VeskaNet/WebSocket/UpgradeRequest.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>

namespace veska {
namespace {

TEST(UpgradeRequestTest, WritesHeadersInWireOrder) {
    const HttpHeaders headers{{"Origin", "https://veska.example"}, {"X-Veska-Api", "1"}};
    EXPECT_EQ(UpgradeRequest::write("svc.example", 443, "/api/v1/stream?x=1", headers, "a2V5a2V5a2V5a2V5a2V5YQ=="),
              "GET /api/v1/stream?x=1 HTTP/1.1\r\n"
              "Host: svc.example:443\r\n"
              "Origin: https://veska.example\r\n"
              "X-Veska-Api: 1\r\n"
              "Connection: upgrade\r\n"
              "Upgrade: websocket\r\n"
              "Sec-WebSocket-Key: a2V5a2V5a2V5a2V5a2V5YQ==\r\n"
              "Sec-WebSocket-Version: 13\r\n\r\n");
}

TEST(UpgradeRequestTest, AddsApiHeaderOnlyWhenNoCallerHeaderHasItsName) {
    struct Case {
        HttpHeaders headers;
        std::string expectedMiddle;  // lines between Host and Connection
    };
    // Names are compared without regard to case but written as the caller spelled them, so
    // "x-veska-api" suppresses the default header and keeps its own value 7.
    const Case cases[] = {
        {{}, "X-Veska-Api: 1\r\n"},
        {{{"x-veska-api", "7"}}, "x-veska-api: 7\r\n"},
        {{{"X-VESKA-API", "2"}, {"Z", "z"}}, "X-VESKA-API: 2\r\nZ: z\r\n"},
        // A caller's Host is added beside the transport's, never in its place.
        {{{"Host", "other"}}, "Host: other\r\nX-Veska-Api: 1\r\n"},
    };
    for (const auto& c : cases) {
        const std::string request = UpgradeRequest::write("h", 80, "/", c.headers, "k");
        const std::string start = "GET / HTTP/1.1\r\nHost: h:80\r\n";
        // The slice below starts at this offset, so a wrong beginning has to stop the test first.
        ASSERT_EQ(request.substr(0, start.size()), start);
        const auto end = request.find("Connection: upgrade\r\n");
        EXPECT_EQ(request.substr(start.size(), end - start.size()), c.expectedMiddle);
    }
}

TEST(UpgradeRequestTest, HostHeaderAlwaysCarriesThePortAndBracketsIpv6) {
    EXPECT_EQ(UpgradeRequest::hostHeaderValue("127.0.0.1", 80), "127.0.0.1:80");
    EXPECT_EQ(UpgradeRequest::hostHeaderValue("svc.example", 443), "svc.example:443");
    // Without brackets the colons of the address would run into the one before the port. A zone
    // such as %eth0 stays inside them unchanged.
    EXPECT_EQ(UpgradeRequest::hostHeaderValue("::1", 8443), "[::1]:8443");
    EXPECT_EQ(UpgradeRequest::hostHeaderValue("fe80::1%eth0", 1), "[fe80::1%eth0]:1");
}

TEST(UpgradeRequestTest, AcceptValueMatchesTheRfcExample) {
    EXPECT_EQ(UpgradeRequest::acceptFor("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
}

TEST(UpgradeRequestTest, KeysAreSixteenFreshBytes) {
    const std::string first = UpgradeRequest::makeKey();
    const std::string second = UpgradeRequest::makeKey();
    // Base64 turns 16 bytes into six groups of four characters, the last holding one byte and
    // "==". The size is asserted first because the decode below reads 24 characters.
    ASSERT_EQ(first.size(), 24u);
    EXPECT_EQ(first.substr(22), "==");
    unsigned char decoded[24];
    // EVP_DecodeBlock counts padding as zero bytes, so it returns 6 * 3 = 18; less the two padding
    // characters, that is 16.
    EXPECT_EQ(EVP_DecodeBlock(decoded, reinterpret_cast<const unsigned char*>(first.data()), 24), 18);
    EXPECT_NE(first, second);
}

}  // namespace
}  // namespace veska
