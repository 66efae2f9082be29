/*
 * Pins how a server status document is read, written and compared. One JSON text and one value
 * built by hand stand for the same status; decoding is checked against the value, encoding by
 * decoding its output again. A table separates input that fails the whole decode from input that
 * costs only the api part, and the last test covers the equality that the other checks lean on.
 */
#include "VeskaCore/Model/ServerStatus.h"

#include <gtest/gtest.h>

namespace veska {
namespace {

// Holds the largest unsigned 32-bit number in max_queued and the largest unsigned 64-bit number in
// since_ns; a since_ns read through a double would be altered. The unknown key must be skipped,
// and the blanks around the message must be gone after decoding.
const char* const kFullDocument = R"({
  "active": 3, "max_active": 16, "queued": 1, "max_queued": 4294967295,
  "version": "2.4.1", "backend": "panel", "draining": false,
  "langs": ["en", "nb", "de"], "auto_max": 2,
  "engine_health": {"fast": {"chunks": 10, "placeholder_count": 1, "empty_count": 0, "errors": 2},
                    "slow": {}},
  "panel_health": {"down": false, "reason": "ok", "last_probe_ok": true,
                   "engines": {"fast": {"degraded": true, "consecutive_errors": 4,
                                        "since_ns": 18446744073709551615}}},
  "api": {"major": 2, "update_url": "https://veska.example/docs/macos", "message": " Update "},
  "unknown": {"nested": [1, "x"]}
})";

ServerStatus fullStatus() {
    ServerStatus status;
    status.active = 3;
    status.maxActive = 16;
    status.queued = 1;
    status.maxQueued = 4294967295u;
    status.version = "2.4.1";
    status.backend = "panel";
    status.draining = false;
    status.langs = std::vector<std::string>{"en", "nb", "de"};
    status.autoMax = 2;
    status.engineHealth = std::map<std::string, EngineHealth>{{"fast", {10, 1, 0, 2}}, {"slow", {}}};
    PanelHealth panel;
    panel.down = false;
    panel.reason = "ok";
    panel.lastProbeOk = true;
    panel.engines = std::map<std::string, PanelEngineHealth>{{"fast", {true, 4, UINT64_MAX}}};
    status.panelHealth = panel;
    status.api = ApiInfo(2, "https://veska.example/docs/macos", "Update");
    return status;
}

TEST(ServerStatusTest, DecodesEveryField) {
    const auto decoded = ServerStatus::decode(kFullDocument);
    ASSERT_TRUE(decoded.ok()) << decoded.error().description;
    EXPECT_EQ(*decoded, fullStatus());
    EXPECT_EQ(*ServerStatus::decode("{}"), ServerStatus{});

    // 0xC3 opens a two-byte UTF-8 sequence, but the closing quote follows it, so the string breaks
    // off inside a character. That must be reported as corrupt data, not patched with a substitute
    // character.
    const auto invalid = ServerStatus::decode("{\"version\":\"\xc3\"}");
    ASSERT_FALSE(invalid.ok());
    EXPECT_EQ(invalid.error(), (JsonError{JsonError::Kind::corruptData, "Invalid UTF-8 string", {}}));
}

TEST(ServerStatusTest, LenientOnlyInsideApi) {
    struct Case {
        const char* json;
        bool decodes;
        bool apiPresent = false;
    };
    // Numbers are tried one past their limit: 4294967296 is 2^32 and 18446744073709551616 is 2^64.
    // A null langs counts as absent, yet a null inside the list or in place of an engine fails. A
    // good api does not rescue a bad queued.
    const Case cases[] = {
        {R"({"langs":["en"],"api":"outdated"})", true},
        {R"({"langs":["en"],"api":{"update_url":"https://u.example"}})", true},
        {R"({"langs":["en"],"api":{"major":"2"}})", true},
        {R"({"langs":["en"],"api":{"major":2,"message":5}})", true},
        {R"({"langs":["en"],"api":[{"major":2}]})", true},
        {R"({"langs":["en"],"api":null})", true},
        {R"({"langs":["en"],"api":{"major":2,"update_url":"http://u.example"}})", true, true},
        {R"({"langs":null})", true},
        {R"({"active":-1})", false},
        {R"({"auto_max":4294967296})", false},
        {R"({"max_active":1.5})", false},
        {R"({"draining":"true"})", false},
        {R"({"draining":1})", false},
        {R"({"version":2})", false},
        {R"({"langs":["en",1]})", false},
        {R"({"langs":"en"})", false},
        {R"({"langs":["en",null]})", false},
        {R"({"engine_health":{"fast":{"chunks":"3"}}})", false},
        {R"({"engine_health":{"fast":null}})", false},
        {R"({"engine_health":[]})", false},
        {R"({"panel_health":{"engines":{"e":{"since_ns":18446744073709551616}}}})", false},
        {R"({"panel_health":{"engines":{"e":{"since_ns":-1}}}})", false},
        {R"({"panel_health":{"down":"no"}})", false},
        {R"({"panel_health":5})", false},
        {R"({"api":{"major":2},"queued":-1})", false},
        {"[]", false},
        {R"("status")", false},
        {"", false},
        {"{", false},
        {"{\"version\":\"\xff\"}", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        const auto decoded = ServerStatus::decode(c.json);
        ASSERT_EQ(decoded.ok(), c.decodes);
        if (decoded) {
            EXPECT_EQ(decoded->api.has_value(), c.apiPresent);
        }
    }
    // The http link is dropped alone: major 2 survives and the api stays present, just without a
    // URL.
    const auto insecure = ServerStatus::decode(R"({"langs":["en"],"api":{"major":2,"update_url":"http://u"}})");
    EXPECT_EQ(insecure->api, ApiInfo(2, std::nullopt, std::nullopt));
    EXPECT_EQ(insecure->langs, std::vector<std::string>{"en"});
}

TEST(ServerStatusTest, EncodingRoundTrips) {
    const auto encoded = fullStatus().encode();
    ASSERT_TRUE(encoded.ok());
    EXPECT_EQ(*ServerStatus::decode(*encoded), fullStatus());
    EXPECT_EQ(*ServerStatus{}.encode(), "{}");

    ServerStatus partial;
    // A part that is set but empty is written as {}, while unset fields leave no key. The
    // comparison is on exact text, so key order counts as well.
    partial.panelHealth = PanelHealth{};
    partial.engineHealth = std::map<std::string, EngineHealth>{{"e", {std::nullopt, 3, std::nullopt, std::nullopt}}};
    EXPECT_EQ(*partial.encode(), R"({"engine_health":{"e":{"placeholder_count":3}},"panel_health":{}})");

    // A message cut after 200 characters may end in white space; reading it again trims that.
    ServerStatus cut;
    // 199 letters, two blanks and y make 202 characters. The cut at 200 keeps the letters and one
    // blank, and the second read takes that blank off, so the two values differ.
    cut.api = ApiInfo(2, std::nullopt, std::string(199, 'x') + "  y");
    const auto again = ServerStatus::decode(*cut.encode());
    EXPECT_EQ(again->api->message(), std::string(199, 'x'));
    EXPECT_NE(*again, cut);
}

TEST(ServerStatusTest, EqualityUsesCanonicalEquivalenceForTexts) {
    ServerStatus a;
    a.langs = std::vector<std::string>{"caf\u00E9"};
    // U+00E9 and e followed by U+0301 are the same letter in different bytes. Map keys must match
    // this way too, which the plain == of std::map would refuse.
    a.engineHealth = std::map<std::string, EngineHealth>{{"\u00E9", {}}};
    ServerStatus b;
    b.langs = std::vector<std::string>{"cafe\u0301"};
    b.engineHealth = std::map<std::string, EngineHealth>{{"e\u0301", {}}};
    EXPECT_EQ(a, b);
    b.engineHealth = std::map<std::string, EngineHealth>{{"e\u0301", {1, {}, {}, {}}}};
    EXPECT_NE(a, b);
    b.engineHealth = a.engineHealth;
    b.langs = std::vector<std::string>{"cafe\u0301", "x"};
    EXPECT_NE(a, b);
}

}  // namespace
}  // namespace veska
