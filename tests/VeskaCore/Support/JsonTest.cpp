/*
 * Tests the JSON layer from raw bytes to typed records and back. Text is checked for UTF-8 and
 * parsed, then a reader takes members out by name and type, keeps the first fault with the path to
 * it, and hands over either the finished value or that fault. Records supply readJson and
 * writeJson, which the encode and decode helpers drive. Bad input and unwritable values come back
 * as error results. Most value rules are checked through tables that read a single member named
 * "v".
 */
#include "VeskaCore/Support/Json.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace veska {
namespace {

using Kind = JsonError::Kind;

// Reads member "v" of {"v": <valueText>} as a required T.
template <class T>
JsonResult<T> readRequired(const std::string& valueText) {
    // The extra member in front shows that "v" is found by name and not by position.
    auto document = parseJson(R"({"other":true,"v":)" + valueText + "}");
    if (!document) {
        return fail(document.error());
    }
    JsonObjectReader reader(*document);
    T value = reader.required<T>("v");
    // After a fault the value read is just a placeholder; finish returns the fault in its place.
    return reader.finish(std::move(value));
}

template <class T>
struct ValueCase {
    const char* json;
    std::optional<T> expected;  // nullopt: refused
    // Applies only when expected is empty. The default suits numbers of the right JSON type that
    // the target cannot hold, so rows with another cause name their own kind.
    Kind refusal = Kind::outOfRange;
};

template <class T>
void checkValueCases(const std::vector<ValueCase<T>>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        JsonResult<T> result = readRequired<T>(c.json);
        if (c.expected) {
            ASSERT_TRUE(result.ok()) << result.error().description;
            EXPECT_EQ(result.value(), *c.expected);
        } else {
            ASSERT_FALSE(result.ok());
            EXPECT_EQ(result.error().kind, c.refusal);
            // The fault must name the member itself, with no prefix for the root object.
            EXPECT_EQ(result.error().memberPath, "v");
            EXPECT_FALSE(result.error().description.empty());
        }
    }
}

constexpr auto kMismatch = Kind::typeMismatch;

TEST(JsonValueRulesTest, Uint32TakesOnlyWholeNumbersInRange) {
    // The numeric value decides, not the spelling: 2.0, 2e0 and 1E2 are whole numbers, and -0.0 is
    // 0. A fraction such as 5.5 or 1e-300 is out of range rather than rounded, and 4294967296 is
    // one past the maximum.
    checkValueCases<std::uint32_t>({
        {"0", 0u},
        {"4294967295", 4294967295u},
        {"2.0", 2u},
        {"2e0", 2u},
        {"1E2", 100u},
        {"-0", 0u},
        {"-0.0", 0u},
        {"4294967295.0", 4294967295u},
        {"4294967296", std::nullopt},
        {"4.294967296e9", std::nullopt},
        {"-1", std::nullopt},
        {"-1.0", std::nullopt},
        {"5.5", std::nullopt},
        {"1e-300", std::nullopt},
        {"true", std::nullopt, kMismatch},
        {R"("5")", std::nullopt, kMismatch},
        {"[5]", std::nullopt, kMismatch},
    });
}

TEST(JsonValueRulesTest, Uint64RefusesDoublesThatRoundToTwoToThe64) {
    // Plain integers must not pass through a double: 9007199254740993 is 2^53 + 1 and would come
    // back one lower. With ".0" added, the maximum does become a double and rounds up to 2^64, so
    // it is refused although the written value would fit. A range check against the maximum
    // converted to double would let that through.
    checkValueCases<std::uint64_t>({
        {"18446744073709551615", std::numeric_limits<std::uint64_t>::max()},
        {"9007199254740993", 9007199254740993u},
        // The largest double below 2^64.
        {"1.8446744073709550e19", 18446744073709549568u},
        // These parse as the double 2^64, which no uint64 holds.
        {"1.8446744073709552e19", std::nullopt},
        {"18446744073709551616", std::nullopt},
        {"18446744073709551615.0", std::nullopt},
        {"-1", std::nullopt},
        {"0.5", std::nullopt},
        {"false", std::nullopt, kMismatch},
    });
}

TEST(JsonValueRulesTest, Int64CoversBothEnds) {
    // The two ends differ in exponent form: -2^63 is exact as a double and fits, while 2^63 is one
    // past the maximum. The row ending in 779e18 is the next double below -2^63. A null has its
    // own kind, apart from a wrong type.
    checkValueCases<std::int64_t>({
        {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
        {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
        {"-9.223372036854775808e18", std::numeric_limits<std::int64_t>::min()},
        {"-5", -5},
        {"-5.0", -5},
        {"9223372036854775808", std::nullopt},
        {"9.223372036854775808e18", std::nullopt},
        {"-9.2233720368547779e18", std::nullopt},
        {"-2.5", std::nullopt},
        {"null", std::nullopt, Kind::nullValue},
        {R"("-5")", std::nullopt, kMismatch},
    });
}

TEST(JsonValueRulesTest, DoubleBoolAndTextTakeOnlyTheirOwnJsonTypes) {
    // A double also takes whole numbers, and a large one may round: 18446744073709551615 compares
    // equal to the same literal as a double, which is 2^64.
    checkValueCases<double>({
        {"1", 1.0},
        {"-1.5", -1.5},
        {"1e300", 1e300},
        {"18446744073709551615", 18446744073709551615.0},
        {R"("1.5")", std::nullopt, kMismatch},
        {"true", std::nullopt, kMismatch},
    });
    // Numbers do not stand in for true and false, nor does text.
    checkValueCases<bool>({
        {"true", true},
        {"false", false},
        {"1", std::nullopt, kMismatch},
        {"0", std::nullopt, kMismatch},
        {R"("true")", std::nullopt, kMismatch},
    });
    // Escapes are decoded: "\/" becomes a plain slash, and the surrogate pair becomes one
    // character of four UTF-8 bytes.
    checkValueCases<std::string>({
        {R"("")", std::string()},
        {R"("a\"b\\c\/d")", std::string("a\"b\\c/d")},
        {R"("\u00e9\ud83d\ude00")", std::string("\xC3\xA9\xF0\x9F\x98\x80")},
        {"5", std::nullopt, kMismatch},
        {"[]", std::nullopt, kMismatch},
        {"{}", std::nullopt, kMismatch},
    });
}

TEST(JsonValueRulesTest, ListsAndMapsRefuseWholeOnOneBadElementAndNameIt) {
    struct Case {
        const char* json;
        bool ok;
        const char* path;
    };
    // A bad element is named by its zero-based index, but a value that is no list at all is blamed
    // on the member "v" itself.
    const Case listCases[] = {
        {"[1,2,3]", true, ""},      {"[]", true, ""},          {"[1,-2,3]", false, "v[1]"},
        {"[1,2.5]", false, "v[1]"}, {"[null]", false, "v[0]"}, {"{}", false, "v"},
    };
    for (const auto& c : listCases) {
        SCOPED_TRACE(c.json);
        auto result = readRequired<std::vector<std::uint32_t>>(c.json);
        EXPECT_EQ(result.ok(), c.ok);
        if (!result.ok()) {
            EXPECT_EQ(result.error().memberPath, c.path);
        }
    }
    EXPECT_EQ(readRequired<std::vector<std::uint32_t>>("[3,1,2]").value(), (std::vector<std::uint32_t>{3, 1, 2}));

    // Map entries extend the path with a dot and the key, as in v.de. A null entry is a fault too,
    // not a skipped key.
    const Case mapCases[] = {
        {R"({"en":"hello","de":"hallo"})", true, ""},
        {"{}", true, ""},
        {R"({"en":"hello","de":5})", false, "v.de"},
        {R"({"en":null})", false, "v.en"},
        {R"(["en"])", false, "v"},
    };
    for (const auto& c : mapCases) {
        SCOPED_TRACE(c.json);
        auto result = readRequired<std::map<std::string, std::string>>(c.json);
        EXPECT_EQ(result.ok(), c.ok);
        if (!result.ok()) {
            EXPECT_EQ(result.error().memberPath, c.path);
        }
    }
    // Indexes add up through nested lists: the second list, then its second element.
    EXPECT_EQ(readRequired<std::vector<std::vector<std::int64_t>>>("[[1],[2,true]]").error().memberPath, "v[1][1]");
    // A fixed-length list takes exactly its length.
    EXPECT_EQ((readRequired<std::array<std::int64_t, 2>>("[-1,2.0]").value()), (std::array<std::int64_t, 2>{-1, 2}));
    // Too short, too long, and the right length with a bad element.
    for (const char* json : {"[1]", "[1,2,3]", "[1,true]"}) {
        EXPECT_FALSE((readRequired<std::array<std::int64_t, 2>>(json).ok())) << json;
    }
}

// One member "v" read under each presence rule, for every kind of JSON the member can hold.
TEST(JsonObjectReaderTest, PresenceRules) {
    // What a read may lead to: the value 7, nothing, the fallback 99, or a recorded fault.
    enum Outcome { kValue, kAbsent, kFallback, kFails };
    struct Case {
        const char* object;
        Outcome required, optional, defaulted, lenient;
    };
    // Missing and null count the same for each rule. A value of the wrong type or range is a fault
    // for all but lenient, which treats it as absent; the fallback does not hide it. The last row
    // shows that names must match exactly, including case and spaces.
    const Case cases[] = {
        {R"({"v":7})", kValue, kValue, kValue, kValue},
        {R"({})", kFails, kAbsent, kFallback, kAbsent},
        {R"({"v":null})", kFails, kAbsent, kFallback, kAbsent},
        {R"({"v":"7"})", kFails, kFails, kFails, kAbsent},
        {R"({"v":7.5})", kFails, kFails, kFails, kAbsent},
        {R"({"V":7,"vv":7,"v ":7})", kFails, kAbsent, kFallback, kAbsent},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.object);
        auto document = parseJson(c.object);
        ASSERT_TRUE(document.ok());
        // The read happens while the arguments are evaluated, and the reader comes in by
        // reference, so the checks see its state after the read.
        auto check = [](JsonObjectReader& reader, std::optional<std::uint32_t> got, Outcome expected) {
            switch (expected) {
                case kValue:
                    EXPECT_TRUE(reader.ok());
                    EXPECT_EQ(got, 7u);
                    break;
                case kAbsent:
                    EXPECT_TRUE(reader.ok());
                    EXPECT_EQ(got, std::nullopt);
                    break;
                case kFallback:
                    EXPECT_TRUE(reader.ok());
                    EXPECT_EQ(got, 99u);
                    break;
                case kFails:
                    ASSERT_FALSE(reader.ok());
                    EXPECT_EQ(reader.error().memberPath, "v");
                    break;
            }
        };
        {
            // Each rule gets a new reader, because a fault from one read would make the following
            // reads fail as well.
            JsonObjectReader reader(*document);
            check(reader, reader.required<std::uint32_t>("v"), c.required);
        }
        {
            JsonObjectReader reader(*document);
            check(reader, reader.optional<std::uint32_t>("v"), c.optional);
        }
        {
            JsonObjectReader reader(*document);
            check(reader, reader.defaulted<std::uint32_t>("v", 99), c.defaulted);
        }
        {
            JsonObjectReader reader(*document);
            check(reader, reader.lenient<std::uint32_t>("v"), c.lenient);
        }
    }
}

TEST(JsonObjectReaderTest, MissingAndNullAreDistinctFaults) {
    auto document = parseJson(R"({"n":null})");
    JsonObjectReader reader(*document);
    (void)reader.required<std::string>("n");
    EXPECT_EQ(reader.error().kind, Kind::nullValue);
    // A second reader is needed, since the first keeps its null fault and would not report the
    // missing member.
    JsonObjectReader other(*document);
    (void)other.required<std::string>("absent");
    EXPECT_EQ(other.error().kind, Kind::missingMember);
    EXPECT_EQ(other.error().memberPath, "absent");
}

TEST(JsonObjectReaderTest, FirstFaultWinsAndLaterReadsDoNotLook) {
    // Members a and b both have the wrong type for the reads below, while c is valid. That shows
    // that a later fault does not replace the first, and that even a good member is no longer
    // read.
    auto document = parseJson(R"({"a":"x","b":true,"c":5})");
    JsonObjectReader reader(*document);
    // A failed required read returns the type's empty value, so calling code can run on and check
    // once at the end.
    EXPECT_EQ(reader.required<std::uint32_t>("a"), 0u);
    EXPECT_EQ(reader.required<std::string>("b"), "");
    EXPECT_EQ(reader.optional<std::uint32_t>("c"), std::nullopt);
    EXPECT_EQ(reader.member("c"), nullptr);
    ASSERT_FALSE(reader.ok());
    EXPECT_EQ(reader.error().memberPath, "a");
    // finish gives back the stored fault although it was handed a usable value.
    EXPECT_FALSE(reader.finish(1).ok());
}

TEST(JsonObjectReaderTest, NonObjectRootFailsAtOnce) {
    for (const char* text : {"[]", R"("ack")", "5", "null", "true"}) {
        SCOPED_TRACE(text);
        auto document = parseJson(text);
        // A bare list or scalar is a valid document, so the refusal must come from the reader.
        ASSERT_TRUE(document.ok());
        JsonObjectReader reader(*document);
        ASSERT_FALSE(reader.ok());
        EXPECT_EQ(reader.error().kind, Kind::typeMismatch);
        // The path is empty because the fault lies in the root itself, not in a member.
        EXPECT_EQ(reader.error().memberPath, "");
        EXPECT_EQ(reader.optional<std::string>("ev"), std::nullopt);
    }
}

TEST(JsonParseTest, RefusesBytesThatAreNotUtf8BeforeParsing) {
    const std::string cases[] = {
        "{\"a\":\"\x80\"}",              // lone continuation byte
        "{\"a\":\"\xC0\xAF\"}",          // overlong '/'
        "{\"a\":\"\xE0\x80\xAF\"}",      // overlong three-byte
        "{\"a\":\"\xED\xA0\x80\"}",      // UTF-16 surrogate
        "{\"a\":\"\xF4\x90\x80\x80\"}",  // past U+10FFFF
        "{\"a\":\"\xF5\x80\x80\x80\"}",
        "{\"a\":\"\xE2\x82\"}",  // truncated sequence
        "{\"a\":1}\xFF",         // outside any string
        "{\"a\":\"x\"}\xC3",
    };
    for (const auto& bytes : cases) {
        SCOPED_TRACE(testing::PrintToString(bytes));
        auto result = parseJson(bytes);
        ASSERT_FALSE(result.ok());
        // The exact description matters: it tells this check apart from a syntax error, which has
        // the same kind.
        EXPECT_EQ(result.error(), (JsonError{Kind::corruptData, "Invalid UTF-8 string", ""}));
    }
    // Valid sequences of two, three and four bytes, among them U+FFFF, a noncharacter that is
    // still well formed, and U+10FFFF, the highest code point.
    auto accepted = parseJson("{\"a\":\"\xC3\xA9\xE2\x82\xAC\xEF\xBF\xBF\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF\"}");
    EXPECT_TRUE(accepted.ok());
}

TEST(JsonParseTest, AcceptsOnlyStandardJson) {
    // Covers trailing commas, comments, single quotes, number forms JSON lacks, text after the
    // document, an unknown escape, a lone surrogate and a raw tab inside a string.
    const char* malformed[] = {
        "",          "{",           R"({"a":1,})", "[1,]",     R"({'a':1})", "NaN",     "Infinity", "-Infinity",
        "01",        "1.",          ".5",          "+1",       "/*x*/{}",    "{} // x", "{} x",     R"({"a":1}{})",
        R"("\x41")", R"("\ud800")", "tru",         "\"a\tb\"",
    };
    for (const char* text : malformed) {
        SCOPED_TRACE(text);
        auto result = parseJson(text);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().kind, Kind::corruptData);
        EXPECT_EQ(result.error().memberPath, "");
        EXPECT_NE(result.error().description, "Invalid UTF-8 string");
        // The parser library begins its own messages with this tag; it must not reach the caller.
        EXPECT_EQ(result.error().description.find("[json.exception"), std::string::npos);
    }
    // Surrounding white space is fine, and the root may be any JSON value, not just an object or
    // list.
    for (const char* text : {" {} ", "[1, 2]\n", "\"x\"", "-0", "1e5", "null"}) {
        EXPECT_TRUE(parseJson(text).ok()) << text;
    }
}

// Known divergence from readers that skip what they do not need: the parser refuses the whole document when
// any number, even in a member nobody reads, is too large for a double.
TEST(JsonParseTest, NumberPastDoubleRangeRefusesWholeDocument) {
    auto result = parseJson(R"({"ev":"ack","ignored":1e400})");
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind, Kind::corruptData);
    // The same document with 1e300, which a double can hold, parses. So the size of the number
    // causes the refusal, not the unread member.
    EXPECT_TRUE(parseJson(R"({"ev":"ack","ignored":1e300})").ok());
}

// A record with one member for each presence rule that the writer also supports, used for round
// trips and, nested in a list, for path tests.
struct Sample {
    std::string name;
    std::uint32_t count = 0;
    std::optional<std::vector<std::string>> tags;
    std::optional<bool> flag;
    double ratio = 0;

    // No check is needed between reads: after a fault the rest return placeholders, and decoding
    // reports the fault instead of this half-filled record.
    static Sample readJson(JsonObjectReader& reader) {
        Sample s;
        s.name = reader.required<std::string>("name");
        // A missing count becomes 1, not the member's initial 0, so a count of 0 has to be written
        // out to survive a round trip.
        s.count = reader.defaulted<std::uint32_t>("count", 1);
        s.tags = reader.optional<std::vector<std::string>>("tags");
        s.flag = reader.optional<bool>("flag");
        s.ratio = reader.required<double>("ratio");
        return s;
    }
    // The order of these calls is the order of members in the text. optionalField leaves an empty
    // optional out altogether, while an empty list is still written as [], so the two stay
    // distinct when read back.
    void writeJson(JsonObjectWriter& writer) const {
        writer.field("name", name).field("count", count).optionalField("tags", tags).optionalField("flag", flag);
        writer.field("ratio", ratio);
    }
    friend bool operator==(const Sample&, const Sample&) = default;
};

TEST(JsonObjectWriterTest, WritesCompactInDeclarationOrderWithoutNulls) {
    struct Case {
        Sample sample;
        const char* text;
    };
    // The expected texts fix the output form: a slash is not escaped, accented letters stay as
    // UTF-8, quotes and line breaks are escaped, and a whole double keeps its fraction, so -2
    // becomes -2.0.
    const Case cases[] = {
        {{"z", 2, std::nullopt, std::nullopt, 0.1}, R"({"name":"z","count":2,"ratio":0.1})"},
        {{"a/b", 0, std::vector<std::string>{}, false, -2},
         R"({"name":"a/b","count":0,"tags":[],"flag":false,"ratio":-2.0})"},
        {{"\xC3\xA9\"\n", 4294967295u, std::vector<std::string>{"x", "y"}, true, 1e300},
         "{\"name\":\"\xC3\xA9\\\"\\n\",\"count\":4294967295,\"tags\":[\"x\",\"y\"],\"flag\":true,\"ratio\":"
         "1e+300}"},
    };
    for (const auto& c : cases) {
        auto text = encodeJsonRecord(c.sample);
        ASSERT_TRUE(text.ok()) << text.error().description;
        EXPECT_EQ(*text, c.text);
        auto back = decodeJsonRecord<Sample>(*text);
        ASSERT_TRUE(back.ok()) << back.error().description;
        EXPECT_EQ(*back, c.sample);
    }
}

TEST(JsonObjectWriterTest, UnwritableValuesAreErrorValuesWithTheirPath) {
    struct Case {
        Sample sample;
        const char* path;
    };
    // JSON has no form for NaN or infinity, and strings must be UTF-8. In the second row the first
    // tag is fine and the second is a cut-off sequence, hence tags[1].
    const Case cases[] = {
        {{"bad\xFF", 0, std::nullopt, std::nullopt, 0}, "name"},
        {{"ok", 0, std::vector<std::string>{"fine", "\xC3"}, std::nullopt, 0}, "tags[1]"},
        {{"ok", 0, std::nullopt, std::nullopt, std::numeric_limits<double>::quiet_NaN()}, "ratio"},
        {{"ok", 0, std::nullopt, std::nullopt, -std::numeric_limits<double>::infinity()}, "ratio"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto text = encodeJsonRecord(c.sample);
        ASSERT_FALSE(text.ok());
        EXPECT_EQ(text.error().kind, Kind::invalidValue);
        EXPECT_EQ(text.error().memberPath, c.path);
    }
    // A document built elsewhere is checked on the way out too.
    nlohmann::ordered_json raw = {{"k", "\xC3\x28"}};
    // The bytes C3 28 went into this document without passing through JsonObjectWriter. C3 must be
    // followed by a continuation byte and 28 is a plain bracket, so the dump itself has to catch
    // it.
    auto dumped = dumpJson(raw);
    ASSERT_FALSE(dumped.ok());
    EXPECT_EQ(dumped.error().kind, Kind::invalidValue);
    auto indented = dumpJsonIndented(raw);
    ASSERT_FALSE(indented.ok());
    EXPECT_EQ(indented.error().kind, Kind::invalidValue);
}

TEST(JsonWriteTest, IndentedTextKeepsMemberOrderOneMemberPerLine) {
    nlohmann::ordered_json document = nlohmann::ordered_json::array();
    // Member b comes before a on purpose: sorted output would swap them.
    document.push_back({{"b", 1}, {"a", {1, 2}}, {"t", "\u00E9/\""}});
    EXPECT_EQ(*dumpJsonIndented(document),
              "[\n  {\n    \"b\": 1,\n    \"a\": [\n      1,\n      2\n    ],\n    \"t\": \"\u00E9/\\\"\"\n  }\n]");
    // An empty list stays on one line.
    EXPECT_EQ(*dumpJsonIndented(nlohmann::ordered_json::array()), "[]");
}

TEST(JsonRecordTest, NestedRecordFaultsCarryTheFullPath) {
    struct Outer {
        std::vector<Sample> items;
        static Outer readJson(JsonObjectReader& reader) { return {reader.required<std::vector<Sample>>("items")}; }
    };
    // The reader for the inner record sees just "ratio"; the list index and the outer member name
    // are put in front of it. The first item is valid, so the index must be 1.
    auto result = decodeJsonRecord<Outer>(R"({"items":[{"name":"a","ratio":1},{"name":"b","ratio":"x"}]})");
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().memberPath, "items[1].ratio");
    // A null count takes the default of 1, and the unknown member "extra" is ignored.
    auto good = decodeJsonRecord<Outer>(R"({"items":[{"name":"a","ratio":1,"count":null,"extra":[1]}]})");
    ASSERT_TRUE(good.ok());
    EXPECT_EQ(good->items.at(0).count, 1u);
}

}  // namespace
}  // namespace veska
