/*
 * Checks how a server message in JSON becomes one typed event, and how event records are written
 * back. The discriminator selects the record; its members are then read strictly, where one bad
 * value refuses the whole message, or leniently, where a bad value is dropped. Three tables of
 * messages run through one parameterized test for this. The tests after them cover the error
 * details, a full message for each kind with a round trip, the written form and equality.
 */
#include "VeskaCore/Model/ServerEvent.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace veska {
namespace {

using Kind = JsonError::Kind;
// Stands for an absent optional member inside a record, and for a message that must fail when it
// is the expected value of a case.
constexpr auto none = std::nullopt;

struct DecodeCase {
    std::string json;
    std::optional<ServerEvent> expected;  // nullopt: the message fails
};

// GoogleTest finds this function through the argument's namespace, so it has to stay in the same
// one as DecodeCase. It makes a failing case show its JSON text.
void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.json; }

// Holds no state; the suites instantiated below only feed it their cases.
class ServerEventDecodeTest : public testing::TestWithParam<DecodeCase> {};

TEST_P(ServerEventDecodeTest, DecodesOrFailsAsAWhole) {
    const DecodeCase& c = GetParam();
    JsonResult<ServerEvent> result = ServerEvent::decode(c.json);
    if (c.expected) {
        ASSERT_TRUE(result.ok()) << result.error().description << " at " << result.error().memberPath;
        // Comparing the alternative first tells a wrong kind of event apart from a wrong member
        // value.
        EXPECT_EQ(result->payload.index(), c.expected->payload.index());
        EXPECT_EQ(*result, *c.expected);
    } else {
        EXPECT_FALSE(result.ok()) << "decoded as " << result->kind();
    }
}

// A kind without a record is not an error: the event keeps the discriminator text as it came.
ServerEvent unknown(std::string kind) { return {UnknownEvent{std::move(kind)}}; }
// Everything except win and sealed is fixed, because those two fall back to 0 and false when they
// are absent or null.
ServerEvent preview(std::uint32_t win, bool sealed) {
    return {PreviewEvent{win, "hi", 0.5, 1.5, none, none, sealed, none}};
}
// No value means that the member was absent or unusable, while an empty list means that it was a
// list without a usable pair. The cases rely on this difference.
ServerEvent finalWith(std::optional<PairList> uncertain) {
    return {FinalEvent{"done", none, none, none, none, std::move(uncertain), none, none, none}};
}
ServerEvent paraWith(std::optional<std::vector<std::int64_t>> breaks) {
    return {ParaEvent{"p", std::move(breaks), none}};
}
// The argument is pasted in as raw JSON, so a case can pass a value of any type; a string has to
// bring its own quotes.
std::string finalJson(const std::string& uncertain) {
    return R"({"ev":"final","text":"done","uncertain":)" + uncertain + "}";
}
std::string paraJson(const std::string& breaks) { return R"({"ev":"para","text":"p","breaks":)" + breaks + "}"; }

// A non-null "ev" decides alone, and "type" is then not even checked, so a 7 there does no harm.
// An absent or null "ev" hands over to "type". Whichever of them is read must be a string, or the
// message fails; if neither has a value, the event is unknown with the kind
// "missing_discriminator". Kinds match exactly, so "Ack" and "ack " are unknown too. The sched
// record reads no members, which is why a position of any type passes.
INSTANTIATE_TEST_SUITE_P(
    Discriminator, ServerEventDecodeTest,
    testing::Values(DecodeCase{R"({"ev":"ack"})", ServerEvent{AckEvent{}}},
                    DecodeCase{R"({"type":"ack","seq":3})",
                               ServerEvent{AckEvent{3, none, none, none, none, none, none, none}}},
                    DecodeCase{R"({"ev":"partial","type":"final","engine":"e1","idx":4,"text":"hel"})",
                               ServerEvent{PartialEvent{"e1", 4, "hel", none}}},
                    DecodeCase{R"({"ev":null,"type":"pong","t":-5})", ServerEvent{PongEvent{-5, none}}},
                    DecodeCase{R"({"ev":7,"type":"ack"})", none}, DecodeCase{R"({"ev":["ack"]})", none},
                    DecodeCase{R"({"ev":null,"type":false})", none},
                    DecodeCase{R"({"ev":"ack","type":7})", ServerEvent{AckEvent{}}},
                    DecodeCase{R"({})", unknown("missing_discriminator")},
                    DecodeCase{R"({"seq":1})", unknown("missing_discriminator")},
                    DecodeCase{R"({"ev":null})", unknown("missing_discriminator")},
                    DecodeCase{R"({"ev":null,"type":null})", unknown("missing_discriminator")},
                    DecodeCase{R"({"ev":"Ack"})", unknown("Ack")}, DecodeCase{R"({"ev":"ACK"})", unknown("ACK")},
                    DecodeCase{R"({"ev":" ack"})", unknown(" ack")}, DecodeCase{R"({"ev":"ack "})", unknown("ack ")},
                    DecodeCase{R"({"ev":""})", unknown("")},
                    DecodeCase{R"({"ev":"missing_discriminator"})", unknown("missing_discriminator")},
                    DecodeCase{R"({"ev":"sched","position":3})", ServerEvent{SchedEvent{}}},
                    DecodeCase{R"({"ev":"sched","position":"not read"})", ServerEvent{SchedEvent{}}},
                    DecodeCase{R"([])", none}, DecodeCase{R"("ack")", none}, DecodeCase{"5", none},
                    DecodeCase{"null", none}, DecodeCase{R"({"ev":"ack")", none}, DecodeCase{R"({"ev":"ack",})", none},
                    DecodeCase{"", none}));

// A required member must be present and not null, while null in an optional or defaulted one
// counts as absent. A value of the wrong type fails even in an optional member, as with
// "max_active":"4". Integers are judged by value, not by spelling: 2.0 and 0e3 pass, whereas 2.5,
// -1 and 4294967296 (2^32) do not fit an unsigned 32-bit position. One bad element refuses a whole
// list or map, and 9223372036854775808 is one more than a signed 64-bit time can hold.
INSTANTIATE_TEST_SUITE_P(
    StrictAndDefaultedMembers, ServerEventDecodeTest,
    testing::Values(
        DecodeCase{R"({"ev":"queued","position":1})", none},
        DecodeCase{R"({"ev":"queued","position":1,"ahead":null})", none},
        DecodeCase{R"({"ev":"queued","position":2,"ahead":0})", ServerEvent{QueuedEvent{2, 0, none, none, none}}},
        DecodeCase{R"({"ev":"queued","position":2.0,"ahead":0e3,"active":null})",
                   ServerEvent{QueuedEvent{2, 0, none, none, none}}},
        DecodeCase{R"({"ev":"queued","position":2.5,"ahead":0})", none},
        DecodeCase{R"({"ev":"queued","position":-1,"ahead":0})", none},
        DecodeCase{R"({"ev":"queued","position":4294967296,"ahead":0})", none},
        DecodeCase{R"({"ev":"queued","position":1,"ahead":0,"max_active":"4"})", none},
        DecodeCase{R"({"ev":"preview","text":"hi","t0":0.5,"t1":1.5})", preview(0, false)},
        DecodeCase{R"({"ev":"preview","text":"hi","t0":0.5,"t1":1.5,"win":null,"sealed":null})", preview(0, false)},
        DecodeCase{R"({"ev":"preview","text":"hi","t0":0.5,"t1":1.5,"win":3,"sealed":true})", preview(3, true)},
        DecodeCase{R"({"ev":"preview","text":"hi","t0":0.5,"t1":1.5,"sealed":1})", none},
        DecodeCase{R"({"ev":"preview","text":"hi","t0":0.5,"t1":1.5,"win":-1})", none},
        DecodeCase{R"({"ev":"busy"})", ServerEvent{BusyEvent{0, "busy", none, none, none}}},
        DecodeCase{R"({"ev":"busy","reason":null,"retry_after_ms":null})",
                   ServerEvent{BusyEvent{0, "busy", none, none, none}}},
        DecodeCase{R"({"ev":"busy","reason":"full","retry_after_ms":1500,"queued":9,"max_queued":8,"code":"q"})",
                   ServerEvent{BusyEvent{1500, "full", 9, 8, "q"}}},
        DecodeCase{R"({"ev":"busy","reason":5})", none},
        DecodeCase{R"({"ev":"chunk","engine":"e","idx":0,"t0":0,"t1":1,"final":1})", none},
        DecodeCase{R"({"ev":"chunk","engine":"e","idx":0,"t0":0,"t1":1,"final":"true"})", none},
        DecodeCase{R"({"ev":"chunk","engine":"e","idx":0,"t0":0,"t1":1,"final":false})",
                   ServerEvent{ChunkEvent{"e", 0, 0, 1, false, none, none}}},
        DecodeCase{R"({"ev":"lang","lang":"en","p":1,"t":"2","src":"x"})", none},
        DecodeCase{R"({"ev":"error","code":"x"})", none},
        DecodeCase{R"({"ev":"error","code":"x","message":"m","retryable":"yes"})", none},
        DecodeCase{R"({"ev":"fused","call_index":0,"segment_ids":[1,-2],"text":"t"})", none},
        DecodeCase{R"({"ev":"fused","call_index":0,"segment_ids":[1,2.5],"text":"t"})", none},
        DecodeCase{R"({"ev":"fused","call_index":0,"segment_ids":[1,2.0],"text":"t"})",
                   ServerEvent{FusedEvent{0, {1, 2}, "t", none, none, none, none}}},
        DecodeCase{R"({"ev":"segment","idx":1,"text":"t","t0":0,"t1":1,"engine_texts":{"a":"x","b":2}})", none},
        DecodeCase{R"({"ev":"pong","t":9223372036854775808})", none},
        // Members no record names are ignored, whatever they hold.
        DecodeCase{R"({"ev":"pong","t":1,"extra":{"deep":[null,true]},"T":"x"})", ServerEvent{PongEvent{1, none}}}));

// The two list members differ in how they forgive. In "uncertain" each entry stands alone: it
// needs two leading whole numbers of magnitude below 1e15, further elements are ignored, and a bad
// entry is dropped while its neighbours stay. The pair is not checked for order, so [9,2] is kept.
// In "breaks" one bad element makes the whole list absent, since [1,2.5] gives no value. The text
// remains required in both events.
INSTANTIATE_TEST_SUITE_P(
    LenientMembers, ServerEventDecodeTest,
    testing::Values(DecodeCase{finalJson("[[0,5],[7,9]]"), finalWith(PairList{{0, 5}, {7, 9}})},
                    DecodeCase{finalJson("[[0,5,8]]"), finalWith(PairList{{0, 5}})},
                    DecodeCase{finalJson("[[3,9,true]]"), finalWith(PairList{{3, 9}})},
                    DecodeCase{finalJson("[[0.5,2]]"), finalWith(PairList{})},
                    DecodeCase{finalJson("[[1e15,2]]"), finalWith(PairList{})},
                    DecodeCase{finalJson("[[-1e15,2]]"), finalWith(PairList{})},
                    DecodeCase{finalJson("[[3]]"), finalWith(PairList{})},
                    DecodeCase{finalJson("[[]]"), finalWith(PairList{})},
                    DecodeCase{finalJson(R"([[1,"2"]])"), finalWith(PairList{})},
                    DecodeCase{finalJson("[[999999999999999,2]]"), finalWith(PairList{{999999999999999, 2}})},
                    DecodeCase{finalJson("[[-999999999999999,-2.0]]"), finalWith(PairList{{-999999999999999, -2}})},
                    DecodeCase{finalJson("[[9,2]]"), finalWith(PairList{{9, 2}})},
                    DecodeCase{finalJson("[[0,5],true,null,[1,2]]"), finalWith(PairList{{0, 5}, {1, 2}})},
                    DecodeCase{finalJson("true"), finalWith(none)},
                    DecodeCase{finalJson(R"({"a":[0,1]})"), finalWith(none)},
                    DecodeCase{finalJson("null"), finalWith(none)}, DecodeCase{finalJson("[]"), finalWith(PairList{})},
                    DecodeCase{R"({"ev":"final","uncertain":[[0,1]]})", none},
                    DecodeCase{paraJson("[1,2]"), paraWith(std::vector<std::int64_t>{1, 2})},
                    DecodeCase{paraJson("[]"), paraWith(std::vector<std::int64_t>{})},
                    DecodeCase{paraJson("[1,2.5]"), paraWith(none)}, DecodeCase{paraJson("[1,true]"), paraWith(none)},
                    DecodeCase{paraJson("5"), paraWith(none)}, DecodeCase{paraJson("null"), paraWith(none)},
                    DecodeCase{paraJson("[9223372036854775808]"), paraWith(none)},
                    DecodeCase{R"({"ev":"para","text":"p","uncertain":[[1,2],[3]]})",
                               ServerEvent{ParaEvent{"p", none, PairList{{1, 2}}}}},
                    DecodeCase{R"({"ev":"para","breaks":[1]})", none}));

TEST(ServerEventTest, TextWithoutAUtf8FormFailsWithTheFixedDescription) {
    // The first text holds an encoded surrogate, which UTF-8 does not allow. The last has its
    // stray byte after a complete object, so the check must cover the whole input and not just the
    // part that parses.
    for (std::string text : {std::string("{\"ev\":\"partial\",\"text\":\"\xED\xA0\x80\"}"), std::string("\xFF{}"),
                             std::string("{\"ev\":\"ack\"}\xC3")}) {
        auto result = ServerEvent::decode(text);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error(), (JsonError{Kind::corruptData, "Invalid UTF-8 string", ""}));
    }
}

TEST(ServerEventTest, FailuresNameTheMemberAndTheirKind) {
    struct Case {
        const char* json;
        Kind kind;
        const char* path;
    };
    // The path names the innermost member at fault: an index in brackets for a list, a key after a
    // dot for a map. It is empty where the message as a whole is wrong. Absent and null are
    // different kinds of failure, and a number of the right type that does not fit is out of
    // range, not a type mismatch.
    const Case cases[] = {
        {R"({"ev":"queued","position":1})", Kind::missingMember, "ahead"},
        {R"({"ev":"queued","position":1,"ahead":null})", Kind::nullValue, "ahead"},
        {R"({"ev":"queued","position":4294967296,"ahead":0})", Kind::outOfRange, "position"},
        {R"({"ev":7})", Kind::typeMismatch, "ev"},
        {R"({"type":7})", Kind::typeMismatch, "type"},
        {R"({"ev":"fused","call_index":0,"segment_ids":[1,-2],"text":"t"})", Kind::outOfRange, "segment_ids[1]"},
        {R"({"ev":"segment","idx":1,"text":"t","t0":0,"t1":1,"engine_texts":{"a":"x","b":2}})", Kind::typeMismatch,
         "engine_texts.b"},
        {"[]", Kind::typeMismatch, ""},
        {"{", Kind::corruptData, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        auto result = ServerEvent::decode(c.json);
        ASSERT_FALSE(result.ok());
        // Only kind and path are compared, so the wording of descriptions can change without
        // breaking these cases.
        EXPECT_EQ(result.error().kind, c.kind);
        EXPECT_EQ(result.error().memberPath, c.path);
    }
}

// The parser cannot hold 1e400, so even a member no record reads refuses the message.
TEST(ServerEventTest, NumberPastDoubleRangeFailsEvenInAnIgnoredMember) {
    EXPECT_FALSE(ServerEvent::decode(R"({"ev":"ack","ignored":1e400})").ok());
    // Written the same way but within the range of a double, which shows that it is the size that
    // fails and not the notation.
    EXPECT_TRUE(ServerEvent::decode(R"({"ev":"ack","ignored":1e300})").ok());
}

// One message per kind with every member set, decoded, then each writable record written and read back.
TEST(ServerEventTest, FullMessagesDecodeAndWrittenRecordsReadBackEqual) {
    const std::vector<std::pair<std::string, ServerEvent>> cases = {
        {R"({"ev":"ack","seq":12,"t_cli_send_ns":18446744073709551615,"t_srv_rx_ns":5,"format":"s16le",
             "sample_rate":-16000,"langs":["en","de"],"replay_max_rate":4.5,"para":true})",
         ServerEvent{
             AckEvent{12, 18446744073709551615u, 5, "s16le", -16000, std::vector<std::string>{"en", "de"}, 4.5, true}}},
        {R"({"ev":"queued","position":3,"ahead":2,"active":8,"max_active":8,"t_srv_ns":77})",
         ServerEvent{QueuedEvent{3, 2, 8, 8, 77}}},
        {R"({"ev":"admitted","uid":"u-1","queued_ms":1200,"buffered_s":1.25})",
         ServerEvent{AdmittedEvent{"u-1", 1200, 1.25}}},
        {R"({"ev":"chunk","engine":"fast","idx":7,"t0":1.5,"t1":3,"final":true,"t_srv_cut_ns":9,"lag_ms":12.5})",
         ServerEvent{ChunkEvent{"fast", 7, 1.5, 3, true, 9, 12.5}}},
        {R"({"ev":"partial","engine":"fast","idx":7,"text":"h\u00e9llo","oracle":false})",
         ServerEvent{PartialEvent{"fast", 7, "h\xC3\xA9llo", false}}},
        {R"({"ev":"segment","idx":2,"text":"Hello there.","t0":0,"t1":2.4,"est_t0":0.1,"est_t1":2.3,"lang":"en",
             "engine_texts":{"fast":"hello there","slow":"Hello there."}})",
         ServerEvent{
             SegmentEvent{2, "Hello there.", 0, 2.4, 0.1, 2.3, "en",
                          std::map<std::string, std::string>{{"fast", "hello there"}, {"slow", "Hello there."}}}}},
        {R"({"ev":"fused","call_index":1,"segment_ids":[2,3],"text":"Hi.","fused_source":"llm","est_t0":0,"est_t1":4,"lang":"en"})",
         ServerEvent{FusedEvent{1, {2, 3}, "Hi.", "llm", 0, 4, "en"}}},
        {R"({"ev":"preview","win":2,"text":"so far","t0":1,"t1":2,"engine":"fast","latency_ms":80,"sealed":true,"lang":"en"})",
         ServerEvent{PreviewEvent{2, "so far", 1, 2, "fast", 80, true, "en"}}},
        {R"({"ev":"lang","lang":"de","p":0.93,"t":1.5,"src":"audio","ms":40})",
         ServerEvent{LangEvent{"de", 0.93, 1.5, "audio", 40}}},
        {R"({"ev":"final","text":" Hello. ","n_frames":30,"n_samples":48000,"lang":"en","langs_used":["en"],
             "uncertain":[[1,3]],"fast_path":false,"empty":false,"truncated":true})",
         ServerEvent{FinalEvent{" Hello. ", 30, 48000, "en", std::vector<std::string>{"en"}, PairList{{1, 3}}, false,
                                false, true}}},
        {R"({"ev":"para","text":"A\n\nB","breaks":[1],"uncertain":[[0,1]]})",
         ServerEvent{ParaEvent{"A\n\nB", std::vector<std::int64_t>{1}, PairList{{0, 1}}}}},
        {R"({"ev":"pong","t":-9223372036854775808,"t_srv_ns":3})",
         ServerEvent{PongEvent{std::numeric_limits<std::int64_t>::min(), 3}}},
        {R"({"ev":"busy","retry_after_ms":250,"reason":"load","queued":1,"max_queued":1,"code":"full"})",
         ServerEvent{BusyEvent{250, "load", 1, 1, "full"}}},
        {R"({"ev":"error","code":"bad_audio","message":"Bad audio","retryable":false,"retry_after_ms":0})",
         ServerEvent{ErrorEvent{"bad_audio", "Bad audio", false, 0}}},
        {R"({"ev":"sched"})", ServerEvent{SchedEvent{}}},
    };
    // Guards the length of the table: one message for each kind that has a record. A new kind
    // needs a row above and a new number here.
    ASSERT_EQ(cases.size(), 15u);
    for (const auto& entry : cases) {
        const std::string& json = entry.first;
        const ServerEvent& expected = entry.second;
        SCOPED_TRACE(json);
        auto decoded = ServerEvent::decode(json);
        ASSERT_TRUE(decoded.ok()) << decoded.error().description << " at " << decoded.error().memberPath;
        EXPECT_EQ(*decoded, expected);
        // The expected kind comes from a separate parse of the message, not from the decoder under
        // test.
        EXPECT_EQ(decoded->kind(), nlohmann::json::parse(json)["ev"].get<std::string>());

        std::visit(
            [&](const auto& record) {
                using Record = std::decay_t<decltype(record)>;
                // The branch must be chosen at compile time, because encodeJsonObject() would not
                // have to compile for a record that cannot be written.
                if constexpr (JsonWritableRecord<Record>) {
                    auto object = encodeJsonObject(record);
                    ASSERT_TRUE(object.ok());
                    // A written record holds only its members, so the discriminator has to be
                    // added below before the message can be decoded again.
                    EXPECT_FALSE(object->contains("ev"));
                    // The ordered object keeps "ev" in front, with the record's members merged in
                    // after it.
                    nlohmann::ordered_json message = {{"ev", std::string(decoded->kind())}};
                    message.update(*object);
                    auto again = ServerEvent::decode(message.dump());
                    ASSERT_TRUE(again.ok()) << message.dump();
                    // Compared with the expected event, not with the first decoding, so that both
                    // directions are held to the same value.
                    EXPECT_EQ(*again, expected);
                } else {
                    // ParaEvent is the one record in the table that may lack a writer; another one
                    // without it fails here. The extra parentheses keep the comma of the template
                    // arguments from splitting the macro's argument.
                    EXPECT_TRUE((std::is_same_v<Record, ParaEvent>));
                }
            },
            decoded->payload);
    }
}

TEST(ServerEventTest, WritingLeavesAbsentFieldsOutAndKeepsDefaultedOnes) {
    EXPECT_EQ(*encodeJsonRecord(AckEvent{}), "{}");
    // Defaulted members are written even when they hold their default, because the record cannot
    // tell a default from a value that was sent. Optional members without a value leave no trace,
    // not even a null.
    EXPECT_EQ(*encodeJsonRecord(BusyEvent{0, "busy", none, none, none}), R"({"retry_after_ms":0,"reason":"busy"})");
    // The times are doubles, so whole numbers are written with a fraction: 0 becomes 0.0.
    EXPECT_EQ(*encodeJsonRecord(PreviewEvent{0, "x", 0, 1, none, none, false, none}),
              R"({"win":0,"text":"x","t0":0.0,"t1":1.0,"sealed":false})");
    // A list that is present but empty is written as [], which keeps it distinct from an absent
    // one when read back.
    EXPECT_EQ(*encodeJsonRecord(FinalEvent{"x", none, none, none, none, PairList{}, none, none, none}),
              R"({"text":"x","uncertain":[]})");
    EXPECT_EQ(*encodeJsonRecord(SchedEvent{}), "{}");
    // Here the error names the member that holds the broken text.
    auto bad = encodeJsonRecord(PartialEvent{"e", 1, "\xC3", none});
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().memberPath, "text");
}

TEST(ServerEventTest, EqualityComparesTextsByCanonicalEquivalenceAndNumbersByValue) {
    const std::string composed = "caf\xC3\xA9";
    const std::string decomposed = "cafe\xCC\x81";
    EXPECT_EQ((ServerEvent{PartialEvent{"e", 1, composed, none}}),
              (ServerEvent{PartialEvent{"e", 1, decomposed, none}}));
    // Map keys follow the same rule as values, so both the key and its text may differ in bytes.
    EXPECT_EQ((ServerEvent{SegmentEvent{1, "t", 0, 1, none, none, none,
                                        std::map<std::string, std::string>{{composed, composed}}}}),
              (ServerEvent{SegmentEvent{1, "t", 0, 1, none, none, none,
                                        std::map<std::string, std::string>{{decomposed, decomposed}}}}));
    EXPECT_EQ(unknown(composed), unknown(decomposed));
    // The two zeros differ in their bits but are equal as numbers, so comparing memory would give
    // the wrong answer.
    EXPECT_EQ((ServerEvent{ChunkEvent{"e", 1, 0.0, 1, false, none, none}}),
              (ServerEvent{ChunkEvent{"e", 1, -0.0, 1, false, none, none}}));
    EXPECT_EQ(ServerEvent{SchedEvent{}}, ServerEvent{SchedEvent{}});

    // Equivalence only joins spellings of the same character; a letter without its accent remains
    // different.
    EXPECT_NE((ServerEvent{PartialEvent{"e", 1, "cafe", none}}), (ServerEvent{PartialEvent{"e", 1, composed, none}}));
    // An absent flag is not the same as one that is false.
    EXPECT_NE((ServerEvent{PartialEvent{"e", 1, "x", none}}), (ServerEvent{PartialEvent{"e", 1, "x", false}}));
    // The alternative counts and not just the kind's text: an unknown event named "ack" is no
    // AckEvent.
    EXPECT_NE((ServerEvent{AckEvent{}}), unknown("ack"));
    EXPECT_NE(finalWith(none), finalWith(PairList{}));
    EXPECT_NE(unknown("a"), unknown("b"));
}

}  // namespace
}  // namespace veska
