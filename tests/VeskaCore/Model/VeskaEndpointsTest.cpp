/*
 * Checks the addresses and upgrade headers a client uses to reach its server. One base URL yields
 * the stream, status and ping addresses: the scheme is mapped, the API path is appended to the
 * base path, and authority, query and fragment are carried over. The built-in default base matches
 * the Origin header, and the tests tie both to the same host. Version strings are pinned at the
 * end.
 */
#include "VeskaCore/Model/VeskaEndpoints.h"

#include <gtest/gtest.h>

#include "VeskaCore/Model/ApiCompat.h"
#include "VeskaCore/Model/VeskaVersion.h"

namespace veska {
namespace {

// A bad literal is recorded as a failure, yet the caller still gets a usable Url. The argument of
// value_or is evaluated on each call, so "invalid:" itself has to parse.
Url url(std::string_view text) {
    auto parsed = Url::parse(text);
    EXPECT_TRUE(parsed.has_value()) << text;
    return parsed.value_or(*Url::parse("invalid:"));
}

TEST(VeskaEndpointsTest, DerivesStreamAndStatusUrls) {
    struct Case {
        const char* baseScheme;
        const char* basePathAndQuery;
        const char* streamScheme;
        const char* streamPathAndQuery;
        const char* statusScheme;
        const char* statusPathAndQuery;
    };
    // One trailing slash of the base path is absorbed, so "" and "/" give the same result while
    // "//" keeps one slash more. An unknown scheme such as ftp gives wss for the stream and stays
    // as it is for the status.
    const Case cases[] = {
        {"https", "", "wss", "/api/v1/stream", "https", "/api/v1/status"},
        {"https", "/", "wss", "/api/v1/stream", "https", "/api/v1/status"},
        {"http", "", "ws", "/api/v1/stream", "http", "/api/v1/status"},
        {"https", "/base/", "wss", "/base/api/v1/stream", "https", "/base/api/v1/status"},
        {"https", "/base", "wss", "/base/api/v1/stream", "https", "/base/api/v1/status"},
        {"https", "//", "wss", "//api/v1/stream", "https", "//api/v1/status"},
        {"https", "/?k=v", "wss", "/api/v1/stream?k=v", "https", "/api/v1/status?k=v"},
        {"ws", "", "ws", "/api/v1/stream", "http", "/api/v1/status"},
        {"wss", "", "wss", "/api/v1/stream", "https", "/api/v1/status"},
        {"ftp", "", "wss", "/api/v1/stream", "ftp", "/api/v1/status"},
        // The scheme map compares exactly: capitals never pass as http.
        {"HTTP", "/x", "wss", "/x/api/v1/stream", "HTTP", "/x/api/v1/status"},
        {"HTTPS", "", "wss", "/api/v1/stream", "HTTPS", "/api/v1/status"},
        {"WSS", "", "wss", "/api/v1/stream", "WSS", "/api/v1/status"},
    };
    for (const auto& c : cases) {
        for (const char* authority : {"veska.test", "user:pw@veska.test:8443", "[::1]:9000"}) {
            const std::string base = std::string(c.baseScheme) + "://" + authority + c.basePathAndQuery;
            SCOPED_TRACE(base);
            const VeskaEndpoints endpoints(url(base));
            const std::string prefix = std::string("://") + authority;
            EXPECT_EQ(endpoints.streamURL().toString(), c.streamScheme + prefix + c.streamPathAndQuery);
            EXPECT_EQ(endpoints.statusURL().toString(), c.statusScheme + prefix + c.statusPathAndQuery);
            std::string ping = c.statusPathAndQuery;
            // Turns /base/api/v1/status into /base/api/v1/ping and leaves a query in place. The
            // first match is replaced, so a base path in the table must not contain the word
            // status.
            ping.replace(ping.find("status"), 6, "ping");
            EXPECT_EQ(endpoints.pingURL().toString(), c.statusScheme + prefix + ping);
        }
    }
}

TEST(VeskaEndpointsTest, KeepsFragmentAndSchemelessBases) {
    EXPECT_EQ(VeskaEndpoints(url("https://h/p#f")).streamURL().toString(), "wss://h/p/api/v1/stream#f");
    // No scheme: the stream gets wss, the status stays without one.
    EXPECT_EQ(VeskaEndpoints(url("//h:1/")).streamURL().toString(), "wss://h:1/api/v1/stream");
    EXPECT_EQ(VeskaEndpoints(url("//h:1/")).statusURL().toString(), "//h:1/api/v1/status");
    EXPECT_EQ(VeskaEndpoints(url("relative")).statusURL().toString(), "relative/api/v1/status");
}

TEST(VeskaEndpointsTest, DefaultOriginIsHttpsWithHostAndNoPath) {
    const Url& base = VeskaEndpoints::defaultBaseURL();
    // The default must print exactly as the Origin header does; a trailing slash would already
    // make the two differ.
    EXPECT_EQ(base.toString(), VeskaEndpoints::originHeaderValue);
    EXPECT_EQ(base.scheme(), "https");
    EXPECT_TRUE(base.host().has_value());
    EXPECT_EQ(base.path(), "");
    EXPECT_FALSE(base.userInfo() || base.query() || base.fragment());
    // substr(5) takes off the letters https and leaves "://" and the host, ready for the wss
    // prefix.
    EXPECT_EQ(VeskaEndpoints(base).streamURL().toString(),
              "wss" + std::string(VeskaEndpoints::originHeaderValue.substr(5)) + "/api/v1/stream");
    EXPECT_EQ(ApiCompat::defaultUpdateURL(), "https://" + *base.host() + "/docs/macos");
}

TEST(VeskaEndpointsTest, UpgradeHeadersOverrideOnlyTheirExactNames) {
    const HttpHeaders caller = {
        {"Origin", "https://evil.example"}, {"X-Veska-Api", "7"}, {"origin", "lower"}, {"X-Trace", "abc"}};
    // Names are told apart by case here: the caller's Origin and X-Veska-Api are overwritten,
    // while lower-case origin stays as an entry of its own.
    const HttpHeaders expected = {{"Origin", std::string(VeskaEndpoints::originHeaderValue)},
                                  {"X-Veska-Api", "1"},
                                  {"origin", "lower"},
                                  {"X-Trace", "abc"}};
    EXPECT_EQ(VeskaEndpoints::makeWebSocketHeaders(caller), expected);

    const HttpHeaders empty = VeskaEndpoints::makeWebSocketHeaders({});
    EXPECT_EQ(empty.size(), 2u);
    EXPECT_EQ(empty.at("Origin"), VeskaEndpoints::originHeaderValue);
    EXPECT_EQ(empty.at("X-Veska-Api"), "1");

    // The instance form ignores its base URL: the Origin is always the built-in one.
    const VeskaEndpoints other(url("http://127.0.0.1:9/"));
    EXPECT_EQ(other.makeWebSocketHeaders({}), empty);
}

TEST(VeskaEndpointsTest, EqualityFollowsTheBaseUrl) {
    EXPECT_EQ(VeskaEndpoints(url("https://h")), VeskaEndpoints(url("https://h")));
    // Equality looks at the base as written. Both bases derive the same addresses, yet the
    // trailing slash keeps them unequal.
    EXPECT_NE(VeskaEndpoints(url("https://h")), VeskaEndpoints(url("https://h/")));
}

TEST(VeskaVersionTest, IdentifiersCarryTheVersion) {
    // The number is spelled out in each line, so a version bump must change all three
    // expectations.
    EXPECT_EQ(VeskaVersion::marketing, "0.1.6");
    EXPECT_EQ(VeskaVersion::clientIdentifier, "veska-macos/0.1.6");
    EXPECT_EQ(VeskaVersion::e2eClientIdentifier, "veska-macos-e2e/0.1.6");
}

}  // namespace
}  // namespace veska
