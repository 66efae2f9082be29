/*
 * Runs tables of URLs through WebSocketTarget::fromUrl and compares the whole result: the first
 * table expects a target, the second a close error with its exact text. Url::parse must accept
 * each row, since its result is dereferenced unchecked.
 */
#include "VeskaNet/WebSocket/WebSocketTarget.h"

#include <gtest/gtest.h>

namespace veska {
namespace {

TEST(WebSocketTargetTest, FillsDefaultsFromTheUrl) {
    struct Case {
        const char* url;
        WebSocketTarget expected;
    };
    const Case cases[] = {
        {"ws://svc.example", {"svc.example", 80, "/api/v1/stream", false}},
        {"wss://svc.example:8443/x?y=1", {"svc.example", 8443, "/x?y=1", true}},
        {"wss://svc.example", {"svc.example", 443, "/api/v1/stream", true}},
        {"ws:///api/v1/stream", {"127.0.0.1", 80, "/api/v1/stream", false}},
        {"wss://[::1]:9000/s", {"::1", 9000, "/s", true}},
        {"ws://h?only=query", {"h", 80, "/api/v1/stream?only=query", false}},
    };
    for (const auto& c : cases) {
        const auto target = WebSocketTarget::fromUrl(*Url::parse(c.url));
        ASSERT_TRUE(target.ok()) << c.url;
        EXPECT_EQ(target.value(), c.expected) << c.url;
    }
}

TEST(WebSocketTargetTest, RefusesMissingAndOtherSchemesWith1008) {
    struct Case {
        const char* url;
        const char* reason;
    };
    // Schemes are matched by exact case, so "WSS" is refused and quoted back as it was spelled.
    const Case cases[] = {
        {"//svc.example/x", "Missing URL scheme"},
        {"https://svc.example", "Unsupported scheme: https"},
        {"WSS://svc.example", "Unsupported scheme: WSS"},
    };
    for (const auto& c : cases) {
        const auto target = WebSocketTarget::fromUrl(*Url::parse(c.url));
        ASSERT_FALSE(target.ok()) << c.url;
        EXPECT_EQ(target.error(), TransportCloseError(1008, std::string(c.reason))) << c.url;
    }
}

}  // namespace
}  // namespace veska
