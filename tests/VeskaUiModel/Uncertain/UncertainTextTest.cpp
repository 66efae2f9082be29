/*
 * Tests the two operations on uncertain ranges: splitting a text into plain and uncertain runs,
 * and carrying the ranges over to an edited text. A range is a start and an exclusive end, both
 * counted in UTF-16 units. Tables spell out the edge cases, a random trial checks that splitting
 * loses no text, and the last test uses offsets at the limits of the integer type.
 */
#include "VeskaUiModel/Uncertain/UncertainText.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "VeskaCore/Support/Unicode.h"

namespace veska {

// GoogleTest finds this through the namespace of the segment type, so it must stay outside the
// unnamed namespace below. An uncertain run prints as ?"wo" in a failure message.
void PrintTo(const UncertainSegment& segment, std::ostream* os) {
    *os << (segment.uncertain ? "?" : "") << '"' << segment.text << '"';
}

namespace {

using Segments = std::vector<UncertainSegment>;

UncertainSegment plain(std::string text) { return {std::move(text), false}; }
UncertainSegment unsure(std::string text) { return {std::move(text), true}; }

struct SegmentsCase {
    const char* label;
    std::string text;
    UncertainRangeList ranges;
    Segments expected;
};

TEST(UncertainTextTest, SegmentsFollowTheUsableRangesInOrder) {
    // A range counts if it has at least two elements, isn't empty, ends within the text and starts
    // no earlier than the last used range ended; otherwise it is skipped whole. In "overlap
    // skipped", {0, 5} is used, {3, 8} starts before 5 and is dropped, and {6, 8} still yields
    // "wo", with the space before it as a plain run.
    const std::vector<SegmentsCase> cases{
        {"one range", "hello world", {{6, 11}}, {plain("hello "), unsure("world")}},
        {"two ranges", "hello world", {{0, 5}, {6, 11}}, {unsure("hello"), plain(" "), unsure("world")}},
        {"out of order: the second is behind the cursor",
         "hello world",
         {{6, 11}, {0, 5}},
         {plain("hello "), unsure("world")}},
        {"touching ranges stay two runs",
         "hello world",
         {{0, 5}, {5, 6}},
         {unsure("hello"), unsure(" "), plain("world")}},
        {"overlap skipped",
         "hello world",
         {{0, 5}, {3, 8}, {6, 8}},
         {unsure("hello"), plain(" "), unsure("wo"), plain("rld")}},
        {"empty", "hello world", {{3, 3}}, {plain("hello world")}},
        {"reversed", "hello world", {{4, 2}}, {plain("hello world")}},
        {"past the end", "hello world", {{0, 99}}, {plain("hello world")}},
        {"too short", "hello world", {{1}, {}}, {plain("hello world")}},
        {"negative", "hello world", {{-1, 3}}, {plain("hello world")}},
        {"elements after the second ignored", "hello world", {{6, 11, 0, 99}}, {plain("hello "), unsure("world")}},
        {"no ranges", "hello world", {}, {plain("hello world")}},
        {"empty text, no ranges", "", {}, {}},
        {"empty text with a range", "", {{0, 1}}, {}},
        {"whole text", "abc", {{0, 3}}, {unsure("abc")}},
        // 😀 is two UTF-16 units; offsets count units, not bytes or characters.
        {"after an emoji", "😀 ok", {{3, 5}}, {plain("😀 "), unsure("ok")}},
        {"an emoji itself", "a😀b", {{1, 3}}, {plain("a"), unsure("😀"), plain("b")}},
        {"a cut surrogate pair becomes U+FFFD on both sides",
         "a😀b",
         {{0, 2}},
         {unsure("a\xEF\xBF\xBD"), plain("\xEF\xBF\xBD"
                                         "b")}},
        {"a range inside a pair", "😀", {{1, 2}}, {plain("\xEF\xBF\xBD"), unsure("\xEF\xBF\xBD")}},
        {"combining mark split from its base", "e\xCC\x81x", {{0, 1}}, {unsure("e"), plain("\xCC\x81x")}},
    };
    for (const SegmentsCase& c : cases) {
        EXPECT_EQ(UncertainText::segments(c.text, c.ranges), c.expected) << c.label;
    }
}

TEST(UncertainTextTest, SegmentsReassembleTheTextWhenNoPairIsCut) {
    // Random ranges over text of one- and two-unit characters, cut only at character boundaries.
    std::mt19937 random(20261216);
    const std::vector<std::string> pieces{"a", "é", " ", "😀", "日", "\n"};
    for (int round = 0; round < 500; ++round) {
        std::string text;
        // Collects the unit offset after each piece: "a" followed by 😀 gives 0, 1, 3. Offset 2 is
        // missing, because a cut there would put U+FFFD into the runs and the joined text would
        // differ.
        std::vector<std::int64_t> boundaries{0};
        for (int i = static_cast<int>(random() % 12); i > 0; --i) {
            text += pieces[random() % pieces.size()];
            boundaries.push_back(static_cast<std::int64_t>(unicode::utf16Length(text)));
        }
        UncertainRangeList ranges;
        for (int i = static_cast<int>(random() % 5); i > 0; --i) {
            // The two ends are drawn independently, so reversed, empty and overlapping ranges
            // occur too and must not cost any text.
            ranges.push_back({boundaries[random() % boundaries.size()], boundaries[random() % boundaries.size()]});
        }
        const Segments segments = UncertainText::segments(text, ranges);
        std::string joined;
        for (std::size_t index = 0; index < segments.size(); ++index) {
            joined += segments[index].text;
            EXPECT_FALSE(segments[index].text.empty());
            if (index > 0) {
                // Two uncertain runs may touch, but plain text around a skipped range has to stay
                // in one run.
                EXPECT_FALSE(!segments[index].uncertain && !segments[index - 1].uncertain) << "two plain runs";
            }
        }
        EXPECT_EQ(joined, text);
    }
}

struct EditCase {
    const char* label;
    std::string oldText;
    std::string newText;
    UncertainRangeList ranges;
    UncertainRangeList expected;
};

TEST(UncertainTextTest, AfterEditKeepsMovesOrDropsEachRange) {
    // The edit is the part between the common prefix and the common suffix. Ranges before it stay,
    // ranges after it shift by the change in length, and ranges it touches inside are dropped. A
    // pure insertion also drops a range that ends exactly there: with "hellox", {0, 5} goes, {0,
    // 4} stays and {6, 11} becomes {7, 12}. In "aaa" to "aaaa" the prefix takes all three letters,
    // so the insertion sits at 3 and {0, 3} is dropped.
    const std::vector<EditCase> cases{
        {"insertion inside the text", "hello world", "hellox world", {{6, 11}, {0, 5}, {0, 4}}, {{7, 12}, {0, 4}}},
        {"replacement", "hello world", "hello there", {{6, 11}, {0, 5}}, {{0, 5}}},
        {"deletion before a range", "hello big world", "hello world", {{10, 15}, {0, 5}}, {{6, 11}, {0, 5}}},
        {"deletion overlapping a range", "hello big world", "hello world", {{4, 8}}, {}},
        {"range ending where a replacement starts stays",
         "abcdef",
         "abcXef",
         {{1, 3}, {3, 4}, {4, 6}},
         {{1, 3}, {4, 6}}},
        {"append at the end", "hello", "hello!", {{0, 5}, {1, 2}}, {{1, 2}}},
        {"truncation", "hello world", "hello", {{0, 5}, {6, 11}}, {{0, 5}}},
        {"insertion at the start moves everything", "world", "a world", {{0, 5}, {1, 3}}, {{2, 7}, {3, 5}}},
        {"short lists dropped, long ones cut to two", "abc", "abXc", {{1}, {0, 1, 9}, {2, 3, 4}}, {{0, 1}, {3, 4}}},
        {"equal texts keep malformed ranges", "same", "same", {{1}, {3, 2}, {0, 99, 1}}, {{1}, {3, 2}, {0, 99, 1}}},
        {"units, not bytes: an emoji before the edit", "😀 ab", "😀 aXb", {{0, 2}, {3, 5}}, {{0, 2}}},
        {"units, not bytes: a range after the edit", "😀 ab cd", "😀 aXb cd", {{6, 8}}, {{7, 9}}},
        {"repeated letters: the prefix wins", "aaa", "aaaa", {{0, 3}}, {}},
    };
    for (const EditCase& c : cases) {
        EXPECT_EQ(UncertainText::afterEdit(c.oldText, c.newText, c.ranges), c.expected) << c.label;
    }
}

TEST(UncertainTextTest, AfterEditNeverOverflowsOnExtremeOffsets) {
    const UncertainRangeList ranges{{INT64_MAX - 1, INT64_MAX}};
    // The text grows by one unit: the start moves from INT64_MAX - 1 to INT64_MAX, and the end,
    // already there, stays at the limit instead of wrapping.
    EXPECT_EQ(UncertainText::afterEdit("a", "ab", ranges), (UncertainRangeList{{INT64_MAX, INT64_MAX}}));
    // This range ends before the deletion at offset 1, so nothing is subtracted from INT64_MIN.
    EXPECT_EQ(UncertainText::afterEdit("ab", "a", {{INT64_MIN, 0}}), (UncertainRangeList{{INT64_MIN, 0}}));
}

}  // namespace
}  // namespace veska
