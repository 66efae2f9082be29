/*
 * Checks the JSON texts of the start, stop and ping messages, character by character, and that
 * each decodes back to an equal message. Encoding start or ping yields a result that can hold an
 * error, while stop is a constant text. Text that is not UTF-8 makes the start message fail,
 * whereas ping falls back to a hand-built text. Decoding checks that members are present and of
 * the right type, not that their values are the usual ones.
 */
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "VeskaCore/Model/ClientPingMessage.h"
#include "VeskaCore/Model/ClientStartMessage.h"
#include "VeskaCore/Model/ClientStopMessage.h"
#include "VeskaCore/Model/VeskaVersion.h"

namespace veska {
namespace {

using Langs = std::optional<std::vector<std::string>>;

TEST(ClientStartMessageTest, EncodesFixedMembersThenOnlyPresentOptions) {
    const std::string client(VeskaVersion::clientIdentifier);
    // Left without its closing brace, which each case's tail supplies. The client text is spelled
    // out here, so a changed client identifier needs a change in this literal as well.
    const std::string base =
        R"({"type":"start","sample_rate":16000,"format":"s16le","channels":1,"client":"veska-macos/0.1.6")";
    struct Case {
        Langs langs;
        std::optional<bool> replay;
        std::optional<bool> para;
        std::string tail;
    };
    // An empty language list is still a present option and is written as [], unlike an absent one.
    const Case cases[] = {
        {std::nullopt, std::nullopt, std::nullopt, "}"},
        {std::nullopt, false, true, R"(,"replay":false,"para":true})"},
        {std::vector<std::string>{}, std::nullopt, std::nullopt, R"(,"langs":[]})"},
        {std::vector<std::string>{"en", "de"}, true, false, R"(,"langs":["en","de"],"replay":true,"para":false})"},
    };
    for (const auto& c : cases) {
        const ClientStartMessage message(client, c.langs, c.replay, c.para);
        auto text = message.encodeToJSON();
        ASSERT_TRUE(text.ok());
        EXPECT_EQ(*text, base + c.tail);
        auto back = ClientStartMessage::decode(*text);
        ASSERT_TRUE(back.ok()) << back.error().description;
        EXPECT_EQ(*back, message);
    }
    auto bare =
        nlohmann::json::parse(*ClientStartMessage(client, std::nullopt, std::nullopt, std::nullopt).encodeToJSON());
    EXPECT_EQ(bare.size(), 5u);
}

TEST(ClientStartMessageTest, EncodeFailsAsAValueForTextThatIsNotUtf8) {
    // C3 opens a two-byte sequence that never gets its second byte.
    auto text = ClientStartMessage("bad\xC3", std::nullopt, true, std::nullopt).encodeToJSON();
    ASSERT_FALSE(text.ok());
    EXPECT_EQ(text.error(), (JsonError{JsonError::Kind::invalidValue, "Failed to convert encoded JSON to UTF-8", ""}));
    // The check also reaches into the list: here the client text is fine and only the second
    // language is broken.
    EXPECT_FALSE(ClientStartMessage("ok", std::vector<std::string>{"en", "\xFF"}, true, true).encodeToJSON().ok());
}

TEST(ClientStartMessageTest, DecodingNeedsTheFixedMembersButNotTheirValues) {
    // Null in an optional member reads the same as leaving the member out.
    auto odd = ClientStartMessage::decode(
        R"({"type":"begin","sample_rate":8000,"format":"f32","channels":2,"client":"x","langs":null,"replay":null})");
    ASSERT_TRUE(odd.ok());
    EXPECT_EQ(odd->type, "begin");
    EXPECT_EQ(odd->sampleRate, 8000u);
    EXPECT_EQ(odd->langs, std::nullopt);
    EXPECT_FALSE(
        ClientStartMessage::decode(R"({"type":"start","sample_rate":16000,"format":"s16le","channels":1})").ok());
    // The number 1 is not taken for true, so a mistyped option refuses the message.
    EXPECT_FALSE(ClientStartMessage::decode(
                     R"({"type":"start","sample_rate":16000,"format":"s16le","channels":1,"client":"x","para":1})")
                     .ok());
}

TEST(ClientStartMessageTest, ClientTextComparesByCanonicalEquivalence) {
    // The first text has é as one code point, the second as e plus a combining accent: different
    // bytes, equal text.
    EXPECT_EQ(ClientStartMessage("caf\xC3\xA9", std::nullopt, true, true),
              ClientStartMessage("cafe\xCC\x81", std::nullopt, true, true));
    EXPECT_NE(ClientStartMessage("a", std::nullopt, true, true), ClientStartMessage("a", std::nullopt, false, true));
    EXPECT_NE(ClientStartMessage("a", std::vector<std::string>{}, true, true),
              ClientStartMessage("a", std::nullopt, true, true));
}

TEST(ClientStopMessageTest, IsTheFixedFifteenCharacterText) {
    EXPECT_EQ(ClientStopMessage().encodeToJSON(), R"({"type":"stop"})");
    EXPECT_EQ(ClientStopMessage::text.size(), 15u);
    auto back = ClientStopMessage::decode(ClientStopMessage::text);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(*back, ClientStopMessage());
}

TEST(ClientPingMessageTest, EncodesAndDecodesTheTimeStamp) {
    // The extremes need exact 64-bit integers; a detour through double would round the largest
    // value up to 2^63.
    for (std::int64_t t : {std::int64_t{0}, std::int64_t{-5}, std::numeric_limits<std::int64_t>::min(),
                           std::numeric_limits<std::int64_t>::max()}) {
        const ClientPingMessage ping(t);
        auto text = ping.encodeToJSON();
        ASSERT_TRUE(text.ok());
        EXPECT_EQ(*text, R"({"type":"ping","t":)" + std::to_string(t) + "}");
        EXPECT_EQ(*ClientPingMessage::decode(*text), ping);
    }
    EXPECT_FALSE(ClientPingMessage::decode(R"({"type":"ping","t":1.5})").ok());
}

TEST(ClientPingMessageTest, FallsBackToHandBuiltTextWhenTheTypeIsNotUtf8) {
    auto ping = *ClientPingMessage::decode(R"({"type":"ping","t":42})");
    // With this byte the type cannot be written as JSON. The fallback writes the literal type and
    // keeps the time stamp, so the caller still gets a success.
    ping.type = "\xFF";
    EXPECT_EQ(ping.encodeToJSON(), JsonResult<std::string>(std::string(R"({"type":"ping","t":42})")));
}

}  // namespace
}  // namespace veska
