/*
 * Checks that a traced message becomes one JSON line giving its size and shape without its text,
 * and that a byte stream is cut back into the messages it carried. The line cases compare whole
 * strings, so key order and escaping count as much as values. The splitter cases build input with
 * framed() and feed it in pieces, because a splitter keeps an unfinished frame from one push() to
 * the next.
 */
#include "VeskaHubTrace/WireTrace.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace veska {
namespace wire_trace_test {

struct LineCase {
    const char* name;
    std::string payload;
    std::string line;
};

TEST(WireTraceTest, LineTable) {
    // The two ids sit on either side of the token limit: 64 bytes are copied into the line, 65
    // leave just their count in takeIdLength.
    const std::string id64(64, 'A');
    const std::string id65(65, 'A');
    const std::vector<LineCase> cases = {
        // Lengths are the payload's byte count, written in where {L} stands.
        {"array top level", "[1,2]", R"({"dir":"in","length":{L},"t":7,"undecodable":true})"},
        {"not JSON", "hello", R"({"dir":"in","length":{L},"t":7,"undecodable":true})"},
        {"a number top level", "12", R"({"dir":"in","length":{L},"t":7,"undecodable":true})"},
        {"invalid UTF-8", "{\"type\":\"\xFF\"}", R"({"dir":"in","length":{L},"t":7,"undecodable":true})"},
        {"final keeps ids and drops the text",
         R"({"proto":1,"type":"final","takeId":"8C1F-2A","text":"secret words","uncertain":[[0,6]]})",
         R"({"dir":"in","length":{L},"t":7,"takeId":"8C1F-2A","type":"final"})"},
        {"a type of two words", R"({"type":"hello world"})", R"({"dir":"in","length":{L},"t":7,"typeLength":11})"},
        {"takeId of 64 token bytes is copied", R"({"takeId":")" + id64 + "\"}",
         R"({"dir":"in","length":{L},"t":7,"takeId":")" + id64 + "\"}"},
        {"takeId of 65 bytes", R"({"takeId":")" + id65 + "\"}", R"({"dir":"in","length":{L},"t":7,"takeIdLength":65})"},
        {"empty kind", R"({"kind":""})", R"({"dir":"in","kindLength":0,"length":{L},"t":7})"},
        {"version as a number is left out", R"({"version":2})", R"({"dir":"in","length":{L},"t":7})"},
        {"ok as a string is left out", R"({"ok":"yes"})", R"({"dir":"in","length":{L},"t":7})"},
        {"scalars keep their values", R"({"late":false,"n":-3,"canInsert":true,"ok":1.5})",
         R"({"canInsert":true,"dir":"in","late":false,"length":{L},"n":-3,"ok":1.5,"t":7})"},
        {"error is a length", R"({"error":"oops"})", R"({"dir":"in","errorLength":4,"length":{L},"t":7})"},
        {"error that is not a string is left out", R"({"error":{"a":1}})", R"({"dir":"in","length":{L},"t":7})"},
        {"accented type counts bytes", "{\"type\":\"abcd\xC3\xA9\"}",
         R"({"dir":"in","length":{L},"t":7,"typeLength":6})"},
        {"slash in a token field is no token", R"({"how":"a/b"})", R"({"dir":"in","howLength":3,"length":{L},"t":7})"},
        {"token characters", R"({"version":"1.2.3-beta_4:x"})",
         R"({"dir":"in","length":{L},"t":7,"version":"1.2.3-beta_4:x"})"},
        {"titles, docKeys and unknown keys are left out", R"({"title":"T","docKey":"D","other":"O"})",
         R"({"dir":"in","length":{L},"t":7})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string expected = c.line;
        // Swaps the first {L} for the payload's size, so [1,2] gives 5. A row without the mark
        // would make replace() throw, since find() then returns npos.
        expected.replace(expected.find("{L}"), 3, std::to_string(c.payload.size()));
        EXPECT_EQ(WireTrace::line("in", c.payload, 7), expected);
    }
}

TEST(WireTraceTest, DirectionIsEscapedWithItsSlashes) {
    EXPECT_EQ(WireTrace::line("host/in", "{}", -1), R"({"dir":"host\/in","length":2,"t":-1})");
    // A direction that is not valid UTF-8 yields an empty line, whereas an invalid payload still
    // yields one marked undecodable.
    EXPECT_EQ(WireTrace::line("bad\xFF", "{}", 0), "");
}

TEST(WireTraceTest, IsToken) {
    EXPECT_TRUE(WireTrace::isToken("a"));
    EXPECT_TRUE(WireTrace::isToken(std::string(64, 'z')));
    EXPECT_FALSE(WireTrace::isToken(""));
    EXPECT_FALSE(WireTrace::isToken(std::string(65, 'z')));
    for (const char* bad : {"a b", "a/b", "caf\xC3\xA9", "a\tb", "a+b"}) {
        EXPECT_FALSE(WireTrace::isToken(bad)) << bad;
    }
}

// Puts the payload's size in four bytes, lowest first, before the payload itself: abc becomes 03
// 00 00 00 61 62 63.
std::string framed(std::string_view payload) {
    const auto n = static_cast<std::uint32_t>(payload.size());
    std::string out{static_cast<char>(n & 0xFF), static_cast<char>((n >> 8) & 0xFF),
                    static_cast<char>((n >> 16) & 0xFF), static_cast<char>(n >> 24)};
    return out.append(payload);
}

TEST(FrameSplitterTest, CutsAStreamDeliveredInPieces) {
    FrameSplitter splitter;
    const std::string frame = framed("abc");
    EXPECT_TRUE(splitter.push(frame.substr(0, 3)).empty());
    EXPECT_EQ(splitter.push(frame.substr(3)), std::vector<std::string>{"abc"});

    // The stream is 7 + 4 + 9 = 20 bytes. The middle frame is a bare header and must still come
    // out as an empty payload.
    const std::string stream = framed("one") + framed("") + framed("three");
    // The fixed seed repeats the same cuts on each run, so a failing round can be reproduced.
    // Steps of 1 to 6 bytes can end inside a header or a payload, or run across the end of a
    // frame.
    std::mt19937 random(8102);
    for (int round = 0; round < 50; ++round) {
        FrameSplitter cut;
        std::vector<std::string> payloads;
        for (std::size_t at = 0; at < stream.size();) {
            const std::size_t step = 1 + random() % 6;
            for (auto& payload : cut.push(stream.substr(at, step))) {
                payloads.push_back(payload);
            }
            at += step;
        }
        ASSERT_EQ(payloads, (std::vector<std::string>{"one", "", "three"})) << "round " << round;
    }
}

TEST(FrameSplitterTest, TwoWholeFramesAndHalfAThird) {
    FrameSplitter splitter;
    const std::string third = framed("third");
    // Six bytes of the third frame are its header plus "th", so its length is known before its
    // payload is complete.
    EXPECT_EQ(splitter.push(framed("1") + framed("2") + third.substr(0, 6)), (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(splitter.push(third.substr(6)), std::vector<std::string>{"third"});
}

TEST(FrameSplitterTest, OversizedLengthStopsForGoodButKeepsEarlierPayloads) {
    FrameSplitter splitter;
    // Read lowest byte first, this length is 0x00100001, or 1,048,577. The character list keeps
    // the zero bytes, at which a plain literal would end.
    std::string tooLong = {'\x01', '\x00', '\x10', '\x00'};
    EXPECT_EQ(splitter.push(framed("kept") + tooLong + "x"), std::vector<std::string>{"kept"});
    EXPECT_TRUE(splitter.stopped());
    EXPECT_TRUE(splitter.push(framed("later")).empty());

    FrameSplitter atLimit;
    // The limit is inclusive: a payload of exactly maxLength bytes still passes.
    const std::string big(FrameSplitter::maxLength, 'b');
    EXPECT_EQ(atLimit.push(framed(big)), std::vector<std::string>{big});
    EXPECT_FALSE(atLimit.stopped());
}

}  // namespace wire_trace_test
}  // namespace veska
