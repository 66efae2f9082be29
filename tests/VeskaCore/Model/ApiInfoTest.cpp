/*
 * Checks the value type that carries an API major with an optional update link and message. Its
 * constructor does the cleaning: an unsuitable link is dropped, and a message is trimmed and then
 * shortened. The JSON test shows decoded records ending up with the same cleaned values, and the
 * last test fixes what equality means. Expected values are mostly built through the same
 * constructor, so the first two tests, which compare plain strings, are the ones that prove the
 * cleaning itself.
 */
#include "VeskaCore/Model/ApiInfo.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "VeskaCore/Support/Json.h"
#include "VeskaCore/Support/Unicode.h"

namespace veska {
namespace {

TEST(ApiInfoTest, UpdateUrlKeptByteForByteOnlyWhenHttpsWithHost) {
    const struct {
        const char* text;
        bool kept;
    } cases[] = {
        {"https://veska.example/docs/macos", true},
        {"HTTPS://Veska.Example/Update?v=2#top", true},
        {"hTTpS://[::1]:8443", true},
        {"https://user@veska.example", true},
        {"http://veska.example/docs", false},
        {"ftp://veska.example/", false},
        {"/docs/macos", false},
        {"veska.example/docs", false},
        {"https:///docs", false},
        {"https:docs", false},
        {"https://veska.example/a b", false},
        {"https://veska.example/\xc3\xa9", false},
        {"", false},
        {"httpsx://veska.example", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const ApiInfo info(2, std::string(c.text), std::nullopt);
        EXPECT_EQ(info.updateURL(), c.kept ? std::optional<std::string>(c.text) : std::nullopt);
    }
    EXPECT_EQ(ApiInfo(2, std::nullopt, std::nullopt).updateURL(), std::nullopt);
}

// The limit counts grapheme clusters, not bytes or scalars, and trimming comes first. In the "cut
// not trimmed again" row, 199 letters, two spaces and a `g` make 202 clusters; the cut keeps 200,
// so one space stays at the end. A message of white space alone becomes an empty string, which
// stays distinct from an absent one.
TEST(ApiInfoTest, MessageTrimmedThenCutToTwoHundredCharacters) {
    // Takes 18 bytes in UTF-8, so after 199 letters the kept text is 217 bytes long yet exactly
    // 200 clusters. A cut by bytes or scalars would split it.
    const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";  // one cluster, five scalars
    // Two regional indicators form a single cluster, so the flag is dropped whole, never halved.
    const std::string flag = "\U0001F1F3\U0001F1F4";
    const struct {
        const char* name;
        std::optional<std::string> message;
        std::optional<std::string> expected;
    } cases[] = {
        {"absent", std::nullopt, std::nullopt},
        {"250 letters keep 200", std::string(250, 'a'), std::string(200, 'a')},
        {"200 letters stay whole", std::string(200, 'b'), std::string(200, 'b')},
        {"emoji as the 200th cluster", std::string(199, 'c') + family + "tail", std::string(199, 'c') + family},
        {"flag as the 201st cluster is dropped", std::string(200, 'd') + flag, std::string(200, 'd')},
        {"combining mark stays with its letter", std::string(199, 'e') + "e\u0301" + "x",
         std::string(199, 'e') + "e\u0301"},
        {"leading spaces and trailing line feed", "  Please update\n", "Please update"},
        {"every trim character", "\t\u00A0\u2028\u0085\r\nhi\u3000\u2029\v\f", "hi"},
        {"only white space becomes empty", " \n \n", ""},
        {"cut not trimmed again", std::string(199, 'f') + "  g", std::string(199, 'f') + " "},
        {"zero width space is kept", "\u200Bhi", "\u200Bhi"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ApiInfo info(3, std::nullopt, c.message);
        EXPECT_EQ(info.message(), c.expected);
        if (info.message()) {
            EXPECT_LE(unicode::graphemeCount(*info.message()), 200u);
        }
    }
}

// Only `major` is required, and it must be an integer within int64. Null counts as absent for the
// optional fields, and unknown keys are ignored. An `http` link merely loses the link, while a
// link of the wrong type fails the whole record.
TEST(ApiInfoTest, DecodesAndEncodesJson) {
    const struct {
        const char* json;
        std::optional<ApiInfo> expected;
    } cases[] = {
        {R"({"major":2})", ApiInfo(2, std::nullopt, std::nullopt)},
        {R"({"major":2,"update_url":"https://u.example/x","message":" hi ","extra":[1]})",
         ApiInfo(2, "https://u.example/x", "hi")},
        {R"({"major":3,"update_url":null,"message":null})", ApiInfo(3, std::nullopt, std::nullopt)},
        {R"({"major":2,"update_url":"http://u.example"})", ApiInfo(2, std::nullopt, std::nullopt)},
        {R"({"major":-9223372036854775808})", ApiInfo(INT64_MIN, std::nullopt, std::nullopt)},
        {R"({"update_url":"https://u.example","message":"m"})", std::nullopt},
        {R"({"major":null})", std::nullopt},
        {R"({"major":"2"})", std::nullopt},
        {R"({"major":1.5})", std::nullopt},
        {R"({"major":9223372036854775808})", std::nullopt},
        {R"({"major":2,"update_url":5})", std::nullopt},
        {R"({"major":2,"message":["m"]})", std::nullopt},
        {R"([{"major":2}])", std::nullopt},
        {R"("major")", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        const auto decoded = decodeJsonRecord<ApiInfo>(std::string_view(c.json));
        // Stops the test on a mismatch, because the comparison below dereferences both sides and a
        // row that should fail has no expected value.
        ASSERT_EQ(decoded.ok(), c.expected.has_value());
        if (decoded) {
            EXPECT_EQ(*decoded, *c.expected);
        }
    }
    // Absent fields are left out rather than written as null. The text is compared exactly, so key
    // order and the lack of spaces matter too.
    EXPECT_EQ(*encodeJsonRecord(ApiInfo(2, std::nullopt, std::nullopt)), R"({"major":2})");
    EXPECT_EQ(*encodeJsonRecord(ApiInfo(4, "https://u.example", "m")),
              R"({"major":4,"update_url":"https://u.example","message":"m"})");
}

TEST(ApiInfoTest, EqualityComparesEveryFieldByCanonicalEquivalence) {
    EXPECT_EQ(ApiInfo(2, std::nullopt, "x"), ApiInfo(2, std::nullopt, "x"));
    EXPECT_NE(ApiInfo(2, std::nullopt, "x"), ApiInfo(2, std::nullopt, "y"));
    EXPECT_NE(ApiInfo(2, std::nullopt, "x"), ApiInfo(2, std::nullopt, std::nullopt));
    EXPECT_NE(ApiInfo(2, std::nullopt, std::nullopt), ApiInfo(3, std::nullopt, std::nullopt));
    EXPECT_NE(ApiInfo(2, "https://a.example", std::nullopt), ApiInfo(2, "https://b.example", std::nullopt));
    // The first spelling ends in one scalar (2 bytes), the second in `e` plus a combining accent
    // (3 bytes). They are equal here though their bytes differ, so a plain byte comparison of the
    // strings would break this.
    EXPECT_EQ(ApiInfo(2, std::nullopt, "caf\u00E9"), ApiInfo(2, std::nullopt, "cafe\u0301"));
}

}  // namespace
}  // namespace veska
