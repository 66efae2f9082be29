/*
 * Fixes the JSON wire format of hub messages in both directions. One table pairs messages with
 * their exact bytes and serves both the round trip and the check of type(). A second table feeds
 * decode hand-written input and states which message, or nullopt, comes out. Failure is reported
 * by value on both sides: encode gives an empty string and decode gives nullopt. The remaining
 * tests cover text that is not UTF-8 and the size limit.
 */
#include "VeskaHub/Hub/HubMessage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace veska {
namespace hub_message_test {

using M = HubMessage;

// One message with the bytes encode must give for it, and which decode must turn back into an
// equal message.
struct GoldenCase {
    const char* name;
    HubMessage message;
    std::string bytes;
};

// Peers compare bytes: every case's encoding is fixed here byte for byte, and decoding it gives the message
// back.
std::vector<GoldenCase> goldenCases() {
    return {
        {"hello", M::Hello{"gdocs", "1.2.0", HubCaps{true, false}},
         R"({"caps":{"html":true,"uncertainMarks":false},"kind":"gdocs","proto":1,"type":"hello","version":"1.2.0"})"},
        {"welcome", M::Welcome{"0.1.6"}, R"({"proto":1,"type":"welcome","version":"0.1.6"})"},
        {"focus with title", M::Focus{true, "doc/1", std::string("Notes \"Q3\"")},
         R"({"canInsert":true,"docKey":"doc/1","proto":1,"title":"Notes \"Q3\"","type":"focus"})"},
        {"focus without title", M::Focus{false, "k", std::nullopt},
         R"({"canInsert":false,"docKey":"k","proto":1,"type":"focus"})"},
        {"take", M::Take{"T-1", "live"}, R"({"proto":1,"state":"live","takeId":"T-1","type":"take"})"},
        {"final with ranges and escapes",
         M::Final{"8C1F0E2A-0000-4000-8000-000000000001",
                  "a/b \\ \"c\"\n\t\x01 \xC3\xA9 \xF0\x9F\x98\x80",
                  {{0, 1}, {2}, {3, 4, 5}}},
         "{\"proto\":1,\"takeId\":\"8C1F0E2A-0000-4000-8000-000000000001\",\"text\":\"a/b \\\\ "
         "\\\"c\\\"\\n\\t\\u0001 "
         "\xC3\xA9 \xF0\x9F\x98\x80\",\"type\":\"final\",\"uncertain\":[[0,1],[2],[3,4,5]]}"},
        {"final with no ranges", M::Final{"t", "", {}},
         R"({"proto":1,"takeId":"t","text":"","type":"final","uncertain":[]})"},
        {"inserted with everything", M::Inserted{"t", false, "paste", std::string("no focus"), true},
         R"({"error":"no focus","how":"paste","late":true,"ok":false,"proto":1,"takeId":"t","type":"inserted"})"},
        {"inserted without optionals", M::Inserted{"t", true, "dom", std::nullopt, std::nullopt},
         R"({"how":"dom","ok":true,"proto":1,"takeId":"t","type":"inserted"})"},
        {"revoke", M::Revoke{"t"}, R"({"proto":1,"takeId":"t","type":"revoke"})"},
        {"ping", M::Ping{9007199254740993}, R"({"n":9007199254740993,"proto":1,"type":"ping"})"},
        {"pong with a negative n", M::Pong{-42}, R"({"n":-42,"proto":1,"type":"pong"})"},
        {"pong at the int64 limits", M::Pong{INT64_MIN}, R"({"n":-9223372036854775808,"proto":1,"type":"pong"})"},
    };
}

TEST(HubMessageTest, EncodesGoldenBytesAndDecodesThemBack) {
    for (const auto& c : goldenCases()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.message.encode(), c.bytes);
        // decode returns an optional, and nullopt is unequal to any message, so a refused golden
        // case fails here without being dereferenced.
        EXPECT_EQ(HubMessage::decode(c.bytes), c.message);
    }
}

TEST(HubMessageTest, TextThatIsNotUtf8EncodesToNothing) {
    // 0xFF cannot occur in UTF-8 at all, and 0xC3 opens a two-byte sequence whose second byte is
    // missing. The check covers short fields such as the version as well as the take's text.
    EXPECT_EQ(HubMessage(M::Final{"t", "bad \xFF", {}}).encode(), "");
    EXPECT_EQ(HubMessage(M::Welcome{"\xC3"}).encode(), "");
}

// An expected value of nullopt means that the input must be refused as a whole; there is no partly
// filled message.
struct DecodeCase {
    const char* name;
    std::string bytes;
    std::optional<HubMessage> expected;
};

TEST(HubMessageTest, DecodeTable) {
    // The rows show these rules. Unknown keys are ignored, at the top level and inside caps. For
    // an optional field null means absent, while a required field or flag that is null or missing
    // refuses the message. A known key with the wrong type refuses it even when the message type
    // has no such field, as with n in a hello or caps in a ping. Integers are judged by value: 1.0
    // counts as 1, 1.5 is refused, and so is 9223372036854775808, which is 2^63 and one above the
    // int64 maximum.
    const std::vector<DecodeCase> cases = {
        // proto
        {"proto 2", R"({"proto":2,"type":"ping","n":1})", std::nullopt},
        {"proto absent", R"({"type":"ping","n":1})", std::nullopt},
        {"proto null", R"({"proto":null,"type":"ping","n":1})", std::nullopt},
        {"proto as a string", R"({"proto":"1","type":"ping","n":1})", std::nullopt},
        {"proto 1.0 is the integer 1", R"({"proto":1.0,"type":"ping","n":1})", M::Ping{1}},
        // type
        {"type in capitals",
         R"({"proto":1,"type":"Hello","kind":"gdocs","version":"1","caps":{"html":true,"uncertainMarks":true}})",
         std::nullopt},
        {"no type", R"({"proto":1,"n":1})", std::nullopt},
        {"unknown type", R"({"proto":1,"type":"bye"})", std::nullopt},
        // hello and caps
        {"hello without caps", R"({"proto":1,"type":"hello","kind":"gdocs","version":"1"})", std::nullopt},
        {"hello caps without uncertainMarks",
         R"({"proto":1,"type":"hello","kind":"gdocs","version":"1","caps":{"html":true}})", std::nullopt},
        {"hello caps with uncertainMarks null",
         R"({"proto":1,"type":"hello","kind":"gdocs","version":"1","caps":{"html":true,"uncertainMarks":null}})",
         std::nullopt},
        {"hello caps flag of the wrong type",
         R"({"proto":1,"type":"hello","kind":"gdocs","version":"1","caps":{"html":1,"uncertainMarks":true}})",
         std::nullopt},
        {"hello with extra keys inside caps",
         R"({"proto":1,"type":"hello","kind":"word","version":"2","caps":{"html":false,"uncertainMarks":true,"x":[1]}})",
         M::Hello{"word", "2", HubCaps{false, true}}},
        {"hello carrying n as a string",
         R"({"proto":1,"type":"hello","kind":"gdocs","version":"1","caps":{"html":true,"uncertainMarks":true},"n":"5"})",
         std::nullopt},
        {"caps not an object", R"({"proto":1,"type":"ping","n":1,"caps":true})", std::nullopt},
        // focus
        {"focus without title", R"({"proto":1,"type":"focus","canInsert":true,"docKey":"d"})",
         M::Focus{true, "d", std::nullopt}},
        {"focus with title null", R"({"proto":1,"type":"focus","canInsert":false,"docKey":"d","title":null})",
         M::Focus{false, "d", std::nullopt}},
        {"focus without docKey", R"({"proto":1,"type":"focus","canInsert":true})", std::nullopt},
        {"focus with canInsert as a number", R"({"proto":1,"type":"focus","canInsert":1,"docKey":"d"})", std::nullopt},
        // final
        {"final with empty uncertain", R"({"proto":1,"type":"final","takeId":"t","text":"x","uncertain":[]})",
         M::Final{"t", "x", {}}},
        {"final without uncertain", R"({"proto":1,"type":"final","takeId":"t","text":"x"})", std::nullopt},
        {"final with inner lists of any length",
         R"({"proto":1,"type":"final","takeId":"t","text":"x","uncertain":[[],[1,2,3],[-5]]})",
         M::Final{"t", "x", {{}, {1, 2, 3}, {-5}}}},
        {"final with a non-integer range", R"({"proto":1,"type":"final","takeId":"t","text":"x","uncertain":[[1.5]]})",
         std::nullopt},
        {"final with flat uncertain", R"({"proto":1,"type":"final","takeId":"t","text":"x","uncertain":[1,2]})",
         std::nullopt},
        // inserted
        {"inserted with late null and no error",
         R"({"proto":1,"type":"inserted","takeId":"t","ok":true,"how":"x","late":null})",
         M::Inserted{"t", true, "x", std::nullopt, std::nullopt}},
        {"inserted without how", R"({"proto":1,"type":"inserted","takeId":"t","ok":true})", std::nullopt},
        {"inserted with error as a number",
         R"({"proto":1,"type":"inserted","takeId":"t","ok":true,"how":"x","error":3})", std::nullopt},
        // others
        {"unknown keys at the top level", R"({"proto":1,"type":"revoke","takeId":"t","extra":{"deep":[null]}})",
         M::Revoke{"t"}},
        {"take", R"({"type":"take","proto":1,"takeId":"t","state":"s"})", M::Take{"t", "s"}},
        {"welcome without version", R"({"proto":1,"type":"welcome"})", std::nullopt},
        {"ping with a fractional n", R"({"proto":1,"type":"ping","n":1.5})", std::nullopt},
        {"ping with n beyond int64", R"({"proto":1,"type":"ping","n":9223372036854775808})", std::nullopt},
        {"pong", R"({"proto":1,"type":"pong","n":-1})", M::Pong{-1}},
        // not an object at all
        {"array", R"([{"proto":1,"type":"pong","n":1}])", std::nullopt},
        {"not JSON", "proto=1", std::nullopt},
        {"empty", "", std::nullopt},
        {"invalid UTF-8 in a string", "{\"proto\":1,\"type\":\"revoke\",\"takeId\":\"\xFF\"}", std::nullopt},
        {"trailing garbage", R"({"proto":1,"type":"revoke","takeId":"t"} x)", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both sides are optionals, so a refused input matches a row that expects nullopt, and a
        // message is compared by its content.
        EXPECT_EQ(HubMessage::decode(c.bytes), c.expected);
    }
}

TEST(HubMessageTest, SizeLimitIsCheckedBeforeParsing) {
    // A valid message padded with spaces to exactly the limit is parsed; one byte more is refused unparsed.
    const std::string message = R"({"proto":1,"type":"ping","n":7})";
    // Spaces after the object are legal JSON, unlike the "x" in the trailing garbage row, so the
    // padding changes the size without making the text invalid. The limit must be at least the
    // message's own length, or the unsigned subtraction would wrap.
    std::string atLimit = message + std::string(HubMessage::maxMessageSize - message.size(), ' ');
    ASSERT_EQ(atLimit.size(), HubMessage::maxMessageSize);
    EXPECT_EQ(HubMessage::decode(atLimit), HubMessage(M::Ping{7}));
    // This input would still be valid JSON, so its size is the only reason for a refusal.
    EXPECT_EQ(HubMessage::decode(atLimit + " "), std::nullopt);
}

TEST(HubMessageTest, TypeNamesTheCase) {
    for (const auto& c : goldenCases()) {
        // The search includes both quotes around the value, so a name that is merely the beginning
        // of the right one does not match.
        EXPECT_NE(c.bytes.find("\"type\":\"" + std::string(c.message.type()) + "\""), std::string::npos) << c.name;
    }
}

}  // namespace hub_message_test
}  // namespace veska
