#include "VeskaCore/Support/Url.h"

#include <gtest/gtest.h>

namespace veska {
namespace {

using Components = Url::Components;

struct ParseCase {
    const char* text;
    Components expected;
};

TEST(UrlTest, ParsesComponentsAndRoundTrips) {
    const ParseCase cases[] = {
        {"https://veska.example", {"https", {}, "veska.example", {}, "", {}, {}}},
        {"https://veska.example/", {"https", {}, "veska.example", {}, "/", {}, {}}},
        {"http://127.0.0.1:8080/base/?k=v#top", {"http", {}, "127.0.0.1", 8080, "/base/", "k=v", "top"}},
        {"wss://user:p%40ss@host:443//", {"wss", "user:p%40ss", "host", 443, "//", {}, {}}},
        {"ws://[::1]:9000/api", {"ws", {}, "[::1]", 9000, "/api", {}, {}}},
        {"ws://[2001:db8::7]/", {"ws", {}, "[2001:db8::7]", {}, "/", {}, {}}},
        {"ws://[::ffff:192.0.2.1]", {"ws", {}, "[::ffff:192.0.2.1]", {}, "", {}, {}}},
        {"http://[v7.fe:x]/", {"http", {}, "[v7.fe:x]", {}, "/", {}, {}}},
        {"HTTPS://Veska.Example/Docs", {"HTTPS", {}, "Veska.Example", {}, "/Docs", {}, {}}},
        {"file:///tmp/x", {"file", {}, "", {}, "/tmp/x", {}, {}}},
        {"http://host:/p", {"http", {}, "host", {}, "/p", {}, {}}},
        {"http://host:0080", {"http", {}, "host", 80, "", {}, {}}},
        {"mailto:someone@veska.example", {"mailto", {}, {}, {}, "someone@veska.example", {}, {}}},
        {"a+b-c.d:x:y", {"a+b-c.d", {}, {}, {}, "x:y", {}, {}}},
        {"docs/macos", {{}, {}, {}, {}, "docs/macos", {}, {}}},
        {"/docs/a:b", {{}, {}, {}, {}, "/docs/a:b", {}, {}}},
        {"//host/x", {{}, {}, "host", {}, "/x", {}, {}}},
        {"?q=1/?", {{}, {}, {}, {}, "", "q=1/?", {}}},
        {"#", {{}, {}, {}, {}, "", {}, ""}},
        {"https://h/%7Euser/%E2%82%AC?a=%20", {"https", {}, "h", {}, "/%7Euser/%E2%82%AC", "a=%20", {}}},
        {"https://h/!$&'()*+,;=:@-._~", {"https", {}, "h", {}, "/!$&'()*+,;=:@-._~", {}, {}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto url = Url::parse(c.text);
        ASSERT_TRUE(url.has_value());
        EXPECT_EQ(url->components(), c.expected);
        EXPECT_EQ(url->toString(), c.text);
        const auto rebuilt = Url::fromComponents(url->components());
        ASSERT_TRUE(rebuilt.has_value());
        EXPECT_EQ(rebuilt->components(), c.expected);
    }
}

TEST(UrlTest, RejectsWhatAStrictParserRejects) {
    const char* const cases[] = {
        "",
        "https://veska.example/a b",
        " https://veska.example",
        "https://veska.example/\t",
        "https://veska.example/\x7f",
        "https://veska.example\\path",
        "https://veska.example/caf\xc3\xa9",
        "https://h\xc3\xa9.example/",
        "https://veska.example/%",
        "https://veska.example/%4",
        "https://veska.example/%zz",
        "https://veska.example/<x>",
        "https://veska.example/{x}",
        "https://veska.example/a^b",
        "https://veska.example/a|b",
        "https://veska.example/\"",
        "https://veska.example/`",
        "https://veska.example/#a#b",
        "https://veska.example/[x]",
        "https://ve[ska.example/",
        "https://us er@h/",
        "https://a@b@c/",
        "https://h:99999/",
        "https://h:-1/",
        "https://h:8a/",
        "https://h:1:2/",
        "https://[::1/",
        "https://[::1]x/",
        "https://[1:2:3:4:5:6:7:8:9]/",
        "https://[1::2::3]/",
        "https://[:1::2]/",
        "https://[1:2]/",
        "https://[12345::]/",
        "https://[::1.2.3.256]/",
        "https://[::01.2.3.4]/",
        "https://[fe80::1%25eth0]/",
        "https://[v.x]/",
        "1http://h/",
        "+x:y",
        "ht tp://h/",
        "ht_tp://h/",
        ":no-scheme",
        "a:b\n",
    };
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(Url::parse(text).has_value());
    }
}

TEST(UrlTest, HostAccessors) {
    struct Case {
        const char* text;
        std::optional<std::string> host;
        std::optional<std::string> unbracketed;
        bool ipLiteral;
        bool authority;
    };
    const Case cases[] = {
        {"https://veska.example:8443/x", "veska.example", "veska.example", false, true},
        {"ws://[::1]:9000", "[::1]", "::1", true, true},
        {"https:///x", {}, {}, false, true},
        {"https://user@:443", {}, {}, false, true},
        {"https:x", {}, {}, false, false},
        {"relative/path", {}, {}, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto url = Url::parse(c.text);
        ASSERT_TRUE(url.has_value());
        EXPECT_EQ(url->host(), c.host);
        EXPECT_EQ(url->hostWithoutBrackets(), c.unbracketed);
        EXPECT_EQ(url->hostIsIpLiteral(), c.ipLiteral);
        EXPECT_EQ(url->hasAuthority(), c.authority);
    }
}

TEST(UrlTest, SchemeComparisonIgnoresOnlyAsciiCase) {
    const auto url = Url::parse("HtTpS://h");
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(url->scheme(), "HtTpS");
    EXPECT_TRUE(url->schemeIs("https"));
    EXPECT_TRUE(url->schemeIs("HTTPS"));
    EXPECT_FALSE(url->schemeIs("http"));
    EXPECT_FALSE(url->schemeIs("httpsx"));
    EXPECT_FALSE(Url::parse("//h/x")->schemeIs(""));
}

TEST(UrlTest, RebuildingFailsWhenTheTextWouldReadBackDifferently) {
    const Components base = Url::parse("https://h/")->components();
    struct Case {
        const char* name;
        Components components;
        std::optional<std::string> text;
    };
    auto with = [&](auto change) {
        Components c = base;
        change(c);
        return c;
    };
    const Case cases[] = {
        {"scheme and path", with([](Components& c) {
             c.scheme = "wss";
             c.path = "/api/v1/stream";
         }),
         "wss://h/api/v1/stream"},
        {"no scheme", with([](Components& c) { c.scheme.reset(); }), "//h/"},
        {"port and user", with([](Components& c) {
             c.port = 1;
             c.userInfo = "u";
         }),
         "https://u@h:1/"},
        {"user without host", {"https", "u", {}, {}, "/x", {}, {}}, "https://u@/x"},
        {"rootless path after authority", with([](Components& c) { c.path = "api"; }), {}},
        {"double slash without authority", {"https", {}, {}, {}, "//api", {}, {}}, {}},
        {"colon in first segment without scheme", {{}, {}, {}, {}, "a:b/c", {}, {}}, {}},
        {"bad scheme", with([](Components& c) { c.scheme = "1x"; }), {}},
        {"empty scheme", with([](Components& c) { c.scheme = ""; }), {}},
        {"space in path", with([](Components& c) { c.path = "/a b"; }), {}},
        {"query in path", with([](Components& c) { c.path = "/a?b"; }), {}},
        {"hash in query", with([](Components& c) { c.query = "a#b"; }), {}},
        {"slash in host", with([](Components& c) { c.host = "h/x"; }), {}},
        {"at in user", with([](Components& c) { c.userInfo = "a@b"; }), {}},
        {"bad IPv6", with([](Components& c) { c.host = "[::g]"; }), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto url = Url::fromComponents(c.components);
        ASSERT_EQ(url.has_value(), c.text.has_value());
        if (url) {
            EXPECT_EQ(url->toString(), *c.text);
            EXPECT_EQ(Url::parse(*c.text)->components(), url->components());
        }
    }
}

TEST(UrlTest, AppendingPathComponent) {
    const struct {
        const char* base;
        const char* expected;
    } cases[] = {
        {"https://h", "https://h/api/v1/stream"},
        {"https://h/", "https://h/api/v1/stream"},
        {"https://h/base", "https://h/base/api/v1/stream"},
        {"https://h/base/?k=v#f", "https://h/base/api/v1/stream?k=v#f"},
        {"x:", "x:api/v1/stream"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.base);
        const auto url = Url::parse(c.base)->appendingPathComponent("api/v1/stream");
        ASSERT_TRUE(url.has_value());
        EXPECT_EQ(url->toString(), c.expected);
    }
    EXPECT_EQ(Url::parse("https://h/")->appendingPathComponent("a b?#")->toString(), "https://h/a%20b%3F%23");
}

TEST(UrlTest, RequestTargetAndRedaction) {
    EXPECT_EQ(Url::parse("wss://h")->requestTarget(), "/");
    EXPECT_EQ(Url::parse("wss://h/api?x=1#frag")->requestTarget(), "/api?x=1");

    const auto secret = Url::parse("https://alice:s3cret@veska.example:8443/p?q#f");
    ASSERT_TRUE(secret.has_value());
    EXPECT_EQ(secret->redactedString(), "https://***@veska.example:8443/p?q#f");
    EXPECT_EQ(secret->redactedString().find("s3cret"), std::string::npos);
    EXPECT_EQ(Url::parse("https://veska.example/p")->redactedString(), "https://veska.example/p");
}

TEST(UrlTest, EqualityIsByText) {
    EXPECT_EQ(*Url::parse("https://h/x"), *Url::parse("https://h/x"));
    EXPECT_NE(*Url::parse("https://h/x"), *Url::parse("HTTPS://h/x"));
    EXPECT_NE(*Url::parse("https://h"), *Url::parse("https://h/"));
}

}  // namespace
}  // namespace veska
