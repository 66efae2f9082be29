/*
 * Checks that native messages get a four-byte length in front, and that a reader turns the
 * resulting byte stream back into payloads wherever the stream is cut. Expected prefixes come from
 * lengthBytes(), so the framing is compared with bytes built separately. The stream test runs each
 * case through feed(), which gives every run a fresh reader, first in one piece and then with
 * cuts. The last two tests keep one reader across calls, because what it remembers between them is
 * the thing under test.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "VeskaHub/Hub/NativeMessagingFrame.h"
#include "VeskaHub/Hub/NativeMessagingReader.h"

namespace veska {
namespace native_messaging_test {

// Lowest byte first: 1048577 is 0x00100001 and becomes 01 00 10 00.
std::string lengthBytes(std::uint32_t length) {
    return {static_cast<char>(length & 0xFF), static_cast<char>((length >> 8) & 0xFF),
            static_cast<char>((length >> 16) & 0xFF), static_cast<char>(length >> 24)};
}

struct Fed {
    std::vector<std::string> payloads;
    // Taken once, after the last piece, so it tells how the stream ended and not at which piece
    // the limit was passed.
    bool tooLarge = false;
};

// Feeds the bytes cut at the given points and collects everything the reader gives.
Fed feed(std::string_view bytes, const std::vector<std::size_t>& cuts) {
    NativeMessagingReader reader;
    Fed fed;
    std::size_t start = 0;
    auto push = [&](std::string_view piece) {
        for (auto& payload : reader.append(piece)) {
            fed.payloads.push_back(std::move(payload));
        }
    };
    // Cuts must ascend and stay within the bytes: cut - start is unsigned, and substr throws when
    // its start lies past the end.
    for (std::size_t cut : cuts) {
        push(bytes.substr(start, cut - start));
        start = cut;
    }
    push(bytes.substr(start));
    fed.tooLarge = reader.isTooLarge();
    return fed;
}

TEST(NativeMessagingFrameTest, FramesUpToTheLimit) {
    EXPECT_EQ(NativeMessagingFrame::frame(""), lengthBytes(0));
    EXPECT_EQ(NativeMessagingFrame::frame("{}"), lengthBytes(2) + "{}");
    const std::string atLimit(NativeMessagingFrame::maxMessageSize, 'x');
    const auto framed = NativeMessagingFrame::frame(atLimit);
    ASSERT_TRUE(framed);
    // 1,048,576 payload bytes plus the 4 of the length.
    EXPECT_EQ(framed->size(), 1048580u);
    // The explicit 4 is needed because the literal begins with a zero byte, at which a plain C
    // string would end.
    EXPECT_EQ(framed->substr(0, 4), std::string("\x00\x00\x10\x00", 4));
    EXPECT_EQ(NativeMessagingFrame::frame(atLimit + "x"), std::nullopt);
}

struct StreamCase {
    const char* name;
    std::string bytes;
    std::vector<std::string> payloads;
    // When true, payloads is what a single append of the whole stream gives: nothing, even where a
    // good frame such as "early" comes before the bad length.
    bool tooLarge;
};

TEST(NativeMessagingReaderTest, GivesTheSamePayloadsHoweverTheStreamIsCut) {
    const std::string atLimit(NativeMessagingFrame::maxMessageSize, 'm');
    const std::string three = *NativeMessagingFrame::frame("a") + *NativeMessagingFrame::frame("") +
                              *NativeMessagingFrame::frame(R"({"proto":1})");
    const std::vector<StreamCase> cases = {
        {"three frames", three, {"a", "", R"({"proto":1})"}, false},
        {"three frames and a partial fourth", three + lengthBytes(5) + "ab", {"a", "", R"({"proto":1})"}, false},
        {"length 16", lengthBytes(16) + std::string(16, 'p'), {std::string(16, 'p')}, false},
        {"exactly 1 MiB", *NativeMessagingFrame::frame(atLimit), {atLimit}, false},
        {"length over the limit", std::string("\x01\x00\x10\x00", 4) + "zzz", {}, true},
        {"a frame then a length over the limit",
         *NativeMessagingFrame::frame("early") + lengthBytes(1048577),
         {},
         true},
        {"nothing after the limit", lengthBytes(1048577) + *NativeMessagingFrame::frame("late"), {}, true},
    };
    // The fixed seed repeats the same cuts on every run, so a failing round can be reproduced.
    std::mt19937 random(22);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fed whole = feed(c.bytes, {});
        EXPECT_EQ(whole.payloads, c.payloads);
        EXPECT_EQ(whole.tooLarge, c.tooLarge);
        if (c.tooLarge) {
            // Cut, the payloads before the bad length may come out in earlier calls; the state must not
            // differ.
            for (std::size_t cut = 1; cut < std::min<std::size_t>(c.bytes.size(), 64); ++cut) {
                EXPECT_TRUE(feed(c.bytes, {cut}).tooLarge) << "cut at " << cut;
            }
            continue;
        }
        // Short streams are cut at every position, inside the length as well as the payload. The 1
        // MiB case would need over a million runs, so it gets the random cuts alone.
        if (c.bytes.size() < 200) {
            for (std::size_t cut = 1; cut < c.bytes.size(); ++cut) {
                Fed fed = feed(c.bytes, {cut});
                ASSERT_EQ(fed.payloads, c.payloads) << "cut at " << cut;
                ASSERT_FALSE(fed.tooLarge);
            }
        }
        for (int round = 0; round < 20; ++round) {
            std::vector<std::size_t> cuts;
            for (std::size_t at = 0;;) {
                // Steps are 1 to 5 bytes for short streams and 1 to 100,000 for the large one. The
                // added 1 keeps the cuts strictly ascending, so no piece is empty.
                at += 1 + random() % (c.bytes.size() < 200 ? 5 : 100000);
                if (at >= c.bytes.size()) {
                    break;
                }
                cuts.push_back(at);
            }
            ASSERT_EQ(feed(c.bytes, cuts).payloads, c.payloads) << "round " << round;
        }
    }
}

TEST(NativeMessagingReaderTest, PayloadComesOutOnlyWithItsLastByte) {
    NativeMessagingReader reader;
    const std::string frame = *NativeMessagingFrame::frame("hello");
    // Sends all but the last byte: the frame has 4 + 5 = 9 bytes, so i runs from 0 to 7.
    for (std::size_t i = 0; i + 1 < frame.size(); ++i) {
        EXPECT_TRUE(reader.append(frame.substr(i, 1)).empty()) << "byte " << i;
    }
    EXPECT_EQ(reader.append(frame.substr(frame.size() - 1)), std::vector<std::string>{"hello"});
    EXPECT_TRUE(reader.append("").empty());
}

TEST(NativeMessagingReaderTest, TooLargeIsFinal) {
    NativeMessagingReader reader;
    // "ok" is complete, yet it is not given out, because the bad length arrives in the same call.
    EXPECT_TRUE(reader.append(*NativeMessagingFrame::frame("ok") + lengthBytes(1048577)).empty());
    EXPECT_EQ(reader.state(), NativeMessagingReader::State::tooLarge);
    EXPECT_TRUE(reader.append(*NativeMessagingFrame::frame("later")).empty());
    EXPECT_TRUE(reader.isTooLarge());
}

}  // namespace native_messaging_test
}  // namespace veska
