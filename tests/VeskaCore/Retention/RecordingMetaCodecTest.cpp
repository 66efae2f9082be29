/*
 * Pins down the JSON form of a recording's metadata by driving the encoder and the decoder
 * separately against literal text, then together in a round trip. Encoding yields one exact
 * string, so key order and spacing are part of what is tested, whereas decoding tolerates other
 * layouts but rejects a file outright when a known member is wrong. Failures come back as a result
 * holding a kind and a member path, not as a partly filled record. The two fixed times, 55 seconds
 * apart, are shared constants that the tests never change.
 */
#include "VeskaCore/Retention/RecordingMetaCodec.h"

#include <gtest/gtest.h>

#include <string>

namespace veska {
namespace {

using Clock = std::chrono::system_clock;
using namespace std::chrono_literals;

// 2026-01-02T03:04:05Z
const Clock::time_point kMetaCreated = Clock::time_point{} + 1767323045s;
// 2026-01-02T03:05:00Z
const Clock::time_point kArrived = Clock::time_point{} + 1767323100s;

// Dates are floored to whole seconds, not rounded or cut toward zero. One nanosecond before
// 03:05:00 is written as 03:04:59, and half a second before 1970 becomes 23:59:59 of the previous
// day, where cutting toward zero would give 00:00:00. An absent text time drops its key instead of
// writing null.
TEST(RecordingMetaCodecTest, WritesOneCompactObjectWithAbsentDatesLeftOut) {
    struct Row {
        const char* name;
        RecordingMeta meta;
        // Compared byte for byte, so a change of key order or added blanks fails here. In the raw
        // strings a backslash is literal: the tab in the id is expected as the two characters \t,
        // while é stays as plain UTF-8.
        const char* json;
    };
    const Row rows[] = {
        {"waiting", RecordingMeta{RecordingID("A1"), kMetaCreated, std::nullopt, true},
         R"({"id":"A1","createdAt":"2026-01-02T03:04:05Z","isWaiting":true})"},
        {"text arrived", RecordingMeta{RecordingID("A1"), kMetaCreated, kArrived, false},
         R"({"id":"A1","createdAt":"2026-01-02T03:04:05Z","textArrivedAt":"2026-01-02T03:05:00Z","isWaiting":false})"},
        {"fractions dropped toward the past",
         RecordingMeta{RecordingID("A1"), kMetaCreated + 999ms, kArrived - 1ns, false},
         R"({"id":"A1","createdAt":"2026-01-02T03:04:05Z","textArrivedAt":"2026-01-02T03:04:59Z","isWaiting":false})"},
        {"before 1970", RecordingMeta{RecordingID("A1"), Clock::time_point{} - 500ms, std::nullopt, false},
         R"({"id":"A1","createdAt":"1969-12-31T23:59:59Z","isWaiting":false})"},
        {"text escaped", RecordingMeta{RecordingID("say \"hi\"\\ é\t"), kMetaCreated, std::nullopt, true},
         R"({"id":"say \"hi\"\\ é\t","createdAt":"2026-01-02T03:04:05Z","isWaiting":true})"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        JsonResult<std::string> json = RecordingMetaCodec::encode(row.meta);
        // Stops the test before the result is dereferenced, since a failed result has no string to
        // compare. Being an ASSERT, it also skips the remaining rows.
        ASSERT_TRUE(json.ok()) << json.error().description;
        EXPECT_EQ(*json, row.json);
    }
}

// The byte C3 opens a two-byte UTF-8 sequence that never gets its second byte. The encoder reports
// an error instead of replacing the byte, because an altered id would no longer name the same
// recording. The kind is invalidValue here, while the decoder reports bad UTF-8 as corruptData.
TEST(RecordingMetaCodecTest, AnIdThatIsNotUtf8CannotBeWritten) {
    JsonResult<std::string> json =
        RecordingMetaCodec::encode(RecordingMeta{RecordingID("bad \xC3"), kMetaCreated, std::nullopt, true});
    ASSERT_FALSE(json.ok());
    EXPECT_EQ(json.error().kind, JsonError::Kind::invalidValue);
}

TEST(RecordingMetaCodecTest, ReadsTheFileForm) {
    struct Row {
        const char* name;
        const char* json;
        RecordingMeta meta;
    };
    const Row rows[] = {
        {"waiting", R"({"id":"A1","createdAt":"2026-01-02T03:04:05Z","isWaiting":true})",
         RecordingMeta{RecordingID("A1"), kMetaCreated, std::nullopt, true}},
        {"keys in any order, blanks, unknown keys",
         R"( { "isWaiting" : false, "extra": [1, {"x": null}], "textArrivedAt": "2026-01-02T03:05:00Z",
               "createdAt": "2026-01-02T03:04:05Z", "id": "A1" } )",
         RecordingMeta{RecordingID("A1"), kMetaCreated, kArrived, false}},
        {"null text time is absent",
         R"({"id":"A1","createdAt":"2026-01-02T03:04:05Z","textArrivedAt":null,"isWaiting":false})",
         RecordingMeta{RecordingID("A1"), kMetaCreated, std::nullopt, false}},
        {"escaped id", R"({"id":"\u00e9x\"","createdAt":"2026-01-02T03:04:05Z","isWaiting":true})",
         RecordingMeta{RecordingID("éx\""), kMetaCreated, std::nullopt, true}},
        {"empty id", R"({"id":"","createdAt":"2026-01-02T03:04:05Z","isWaiting":true})",
         RecordingMeta{RecordingID(""), kMetaCreated, std::nullopt, true}},
        // Valid ISO 8601 from another writer: the fraction is dropped, as the writer here drops it.
        {"date with a fraction", R"({"id":"A1","createdAt":"2026-01-02T03:04:05.5Z","isWaiting":true})",
         RecordingMeta{RecordingID("A1"), kMetaCreated, std::nullopt, true}},
        {"dates with nine-digit and one-digit fractions",
         R"({"id":"A1","createdAt":"2026-01-02T03:04:05.999999999Z","textArrivedAt":"2026-01-02T03:05:00.0Z",
             "isWaiting":false})",
         RecordingMeta{RecordingID("A1"), kMetaCreated, kArrived, false}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        JsonResult<RecordingMeta> meta = RecordingMetaCodec::decode(row.json);
        // The member path is printed with the description so that a failing row shows which key
        // was refused.
        ASSERT_TRUE(meta.ok()) << meta.error().description << " at " << meta.error().memberPath;
        EXPECT_EQ(*meta, row.meta);
    }
}

// Required members must be present, non-null and of the exact JSON type, so 1 or "true" is not
// taken for a boolean. The optional text time may be null, but a bad value there still refuses the
// whole record. A date may carry one to nine fraction digits and must end in Z; an offset is
// refused even when it is +00:00, and a fraction does not exempt 30 February from the calendar
// check.
TEST(RecordingMetaCodecTest, RefusesWholeFilesThatBreakAnyRule) {
    struct Row {
        const char* name;
        std::string json;
        // Tells apart a required member that is absent, one that is null, one of the wrong JSON
        // type, and text or values that cannot be accepted. The year 9999 falls in the last group:
        // a clock counting nanoseconds in 64 bits ends in 2262.
        JsonError::Kind kind;
        // Empty when the fault belongs to the document as a whole, such as truncated text, invalid
        // UTF-8 or a top-level array; otherwise the key at fault.
        const char* memberPath;
    };
    const Row rows[] = {
        {"empty file", "", JsonError::Kind::corruptData, ""},
        {"truncated", R"({"id":"A1","createdAt":"2026-01-02T03:04:05Z")", JsonError::Kind::corruptData, ""},
        {"not an object", R"(["A1"])", JsonError::Kind::typeMismatch, ""},
        {"missing id", R"({"createdAt":"2026-01-02T03:04:05Z","isWaiting":true})", JsonError::Kind::missingMember,
         "id"},
        {"missing createdAt", R"({"id":"A1","isWaiting":true})", JsonError::Kind::missingMember, "createdAt"},
        {"missing isWaiting", R"({"id":"A1","createdAt":"2026-01-02T03:04:05Z"})", JsonError::Kind::missingMember,
         "isWaiting"},
        {"null id", R"({"id":null,"createdAt":"2026-01-02T03:04:05Z","isWaiting":true})", JsonError::Kind::nullValue,
         "id"},
        {"id as a number", R"({"id":7,"createdAt":"2026-01-02T03:04:05Z","isWaiting":true})",
         JsonError::Kind::typeMismatch, "id"},
        {"id as an object", R"({"id":{"rawValue":"A1"},"createdAt":"2026-01-02T03:04:05Z","isWaiting":true})",
         JsonError::Kind::typeMismatch, "id"},
        {"isWaiting as a number", R"({"id":"A1","createdAt":"2026-01-02T03:04:05Z","isWaiting":1})",
         JsonError::Kind::typeMismatch, "isWaiting"},
        {"isWaiting as text", R"({"id":"A1","createdAt":"2026-01-02T03:04:05Z","isWaiting":"true"})",
         JsonError::Kind::typeMismatch, "isWaiting"},
        {"date as seconds", R"({"id":"A1","createdAt":789012345,"isWaiting":true})", JsonError::Kind::typeMismatch,
         "createdAt"},
        {"date with an empty fraction", R"({"id":"A1","createdAt":"2026-01-02T03:04:05.Z","isWaiting":true})",
         JsonError::Kind::corruptData, "createdAt"},
        {"date with a ten-digit fraction",
         R"({"id":"A1","createdAt":"2026-01-02T03:04:05.1234567890Z","isWaiting":true})", JsonError::Kind::corruptData,
         "createdAt"},
        {"date with a fraction and an offset",
         R"({"id":"A1","createdAt":"2026-01-02T03:04:05.5+00:00","isWaiting":true})", JsonError::Kind::corruptData,
         "createdAt"},
        {"fraction that is not digits", R"({"id":"A1","createdAt":"2026-01-02T03:04:05.5aZ","isWaiting":true})",
         JsonError::Kind::corruptData, "createdAt"},
        {"fraction on an impossible date", R"({"id":"A1","createdAt":"2026-02-30T03:04:05.5Z","isWaiting":true})",
         JsonError::Kind::corruptData, "createdAt"},
        {"date with an offset", R"({"id":"A1","createdAt":"2026-01-02T03:04:05+00:00","isWaiting":true})",
         JsonError::Kind::corruptData, "createdAt"},
        {"date out of the clock's range", R"({"id":"A1","createdAt":"9999-12-31T23:59:59Z","isWaiting":true})",
         JsonError::Kind::corruptData, "createdAt"},
        {"bad text time",
         R"({"id":"A1","createdAt":"2026-01-02T03:04:05Z","textArrivedAt":"2026-02-30T00:00:00Z","isWaiting":false})",
         JsonError::Kind::corruptData, "textArrivedAt"},
        {"text time of the wrong type",
         R"({"id":"A1","createdAt":"2026-01-02T03:04:05Z","textArrivedAt":false,"isWaiting":false})",
         JsonError::Kind::typeMismatch, "textArrivedAt"},
        {"path-like id", R"({"id":"../../.ssh/id","createdAt":"2026-01-02T03:04:05Z","isWaiting":true})",
         JsonError::Kind::corruptData, "id"},
        {"escaped slash in id", R"({"id":"a\/b","createdAt":"2026-01-02T03:04:05Z","isWaiting":true})",
         JsonError::Kind::corruptData, "id"},
        {"dot-dot id", R"({"id":"..","createdAt":"2026-01-02T03:04:05Z","isWaiting":true})",
         JsonError::Kind::corruptData, "id"},
        {"NUL in id", R"({"id":"a\u0000b","createdAt":"2026-01-02T03:04:05Z","isWaiting":true})",
         JsonError::Kind::corruptData, "id"},
        {"not UTF-8", "{\"id\":\"\xFF\",\"createdAt\":\"2026-01-02T03:04:05Z\",\"isWaiting\":true}",
         JsonError::Kind::corruptData, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        JsonResult<RecordingMeta> meta = RecordingMetaCodec::decode(row.json);
        ASSERT_FALSE(meta.ok());
        EXPECT_EQ(meta.error().kind, row.kind) << meta.error().description;
        EXPECT_EQ(meta.error().memberPath, row.memberPath);
    }
}

// Whole seconds survive a round trip; a fraction does not, so the record read back compares unequal.
TEST(RecordingMetaCodecTest, RoundTripKeepsWholeSecondsOnly) {
    const RecordingMeta whole{RecordingID("A1"), kMetaCreated, kArrived, false};
    // Differs from the other record only by 250 ms in the creation time, so any inequality below
    // comes from that fraction alone.
    const RecordingMeta fractional{RecordingID("A1"), kMetaCreated + 250ms, kArrived, false};
    EXPECT_EQ(*RecordingMetaCodec::decode(*RecordingMetaCodec::encode(whole)), whole);
    const RecordingMeta readBack = *RecordingMetaCodec::decode(*RecordingMetaCodec::encode(fractional));
    // Code that compares a record in memory with its stored copy must expect this: 03:04:05.250
    // comes back as 03:04:05.
    EXPECT_NE(readBack, fractional);
    // Shows that the fraction is the only loss; the id, the text time and the waiting flag return
    // unchanged.
    EXPECT_EQ(readBack, whole);
}

}  // namespace
}  // namespace veska
