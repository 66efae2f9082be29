/*
 * Checks how a text with paragraph breaks is held against the raw final text. flatten() turns each
 * pair of line feeds into one blank, matches() compares the outcome with the final text, and
 * result() then trims the paragraphs and moves the uncertain ranges along. singleBreaks() is
 * separate: it shortens each pair to one line feed and remaps the ranges.
 */
#include "VeskaCore/Model/ParaText.h"

#include <gtest/gtest.h>

namespace veska {
namespace {

using Ranges = std::vector<std::vector<std::int64_t>>;

TEST(ParaTextTest, ResultRequiresAnExactFlatMatchAndNonEmptyText) {
    // Trimming comes after the match, so a stray blank in the final text is a mismatch. In "\n Hi"
    // it removes two units: {2, 4} becomes {0, 2}, and {1, 4} is cut off at 0 and falls away as an
    // overlap. Of {0, 3}, {2, 4} and {4, 5}, the second starts before the first has ended and is
    // dropped. Text that is empty after trimming counts as a mismatch.
    const struct {
        const char* name;
        std::string para;
        std::optional<Ranges> uncertain;
        std::string finalRaw;
        ParaResult expected;
    } cases[] = {
        {"blank line matches a blank",
         "Hello there.\n\nHow are you?",
         {},
         "Hello there. How are you?",
         ParaResult::paragraphs("Hello there.\n\nHow are you?", {})},
        {"no trimming in the comparison",
         "Hello there.\n\nHow are you?",
         {},
         "Hello there. How are you? ",
         ParaResult::missed(ParaMiss::mismatch)},
        {"matches but trims to nothing", "\n\n", {}, " ", ParaResult::missed(ParaMiss::mismatch)},
        {"empty against empty", "", {}, "", ParaResult::missed(ParaMiss::mismatch)},
        {"ranges move onto the trimmed text", "\n Hi", Ranges{{2, 4}, {1, 4}}, "\n Hi",
         ParaResult::paragraphs("Hi", {{0, 2}})},
        {"canonically equivalent final", "caf\u00E9\n\nok", Ranges{{0, 4}}, "cafe\u0301 ok",
         ParaResult::paragraphs("caf\u00E9\n\nok", {{0, 4}})},
        {"single line feed is not flattened", "a\nb", {}, "a b", ParaResult::missed(ParaMiss::mismatch)},
        {"three line feeds leave one", "a\n\n\nb", {}, "a \nb", ParaResult::paragraphs("a\n\n\nb", {})},
        {"ranges sorted and overlaps dropped", "a b c", Ranges{{4, 5}, {0, 3}, {2, 4}}, "a b c",
         ParaResult::paragraphs("a b c", {{0, 3}, {4, 5}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ParaText::result(c.para, c.uncertain, c.finalRaw), c.expected);
    }
}

TEST(ParaTextTest, EventBreaksNeverChangeTheOutcome) {
    // Absent, empty and out-of-range breaks must all give the same result.
    for (const auto& breaks : std::vector<std::optional<std::vector<std::int64_t>>>{
             std::nullopt, std::vector<std::int64_t>{}, std::vector<std::int64_t>{1, 99, -4}}) {
        EXPECT_EQ(ParaText::result(ParaEvent{"\n Hi", breaks, Ranges{{2, 4}}}, "\n Hi"),
                  ParaResult::paragraphs("Hi", {{0, 2}}));
        EXPECT_EQ(ParaText::result(ParaEvent{"a\n\nb", breaks, std::nullopt}, "a\nb"),
                  ParaResult::missed(ParaMiss::mismatch));
    }
}

TEST(ParaTextTest, FlattenAndMatches) {
    // Pairs are taken from the left: three line feeds leave one over, four become two blanks. With
    // carriage returns in between, no two line feeds touch, so nothing changes.
    EXPECT_EQ(ParaText::flatten("a\n\n\nb\n\n\n\nc\r\n\r\nd"), "a \nb  c\r\n\r\nd");
    EXPECT_TRUE(ParaText::matches("x\n\ny", "x y"));
    EXPECT_FALSE(ParaText::matches("x\n\ny", " x y"));
}

TEST(ParaTextTest, SingleBreaksRemapsRangesInUtf16Units) {
    // The second line feed of a pair is the one that goes. In "a\n\nb" the offsets 0 to 2 stay and
    // 3 becomes 2, so {1, 3} turns into {1, 2}, while {2, 3} shrinks to nothing and is dropped.
    // Ranges are clamped to the text first: {0, 99} on "hello" is {0, 5} and {-3, 1} is {0, 1}.
    // Reversed or empty ranges, and those without exactly two numbers, are left out.
    const struct {
        const char* name;
        std::string text;
        Ranges uncertain;
        std::string expectedText;
        Ranges expectedRanges;
    } cases[] = {
        {"pair becomes one", "a\n\nb", {{3, 4}, {1, 3}}, "a\nb", {{2, 3}, {1, 2}}},
        {"three line feeds become two", "a\n\n\nb", {}, "a\n\nb", {}},
        {"four line feeds become two", "a\n\n\n\nb", {{0, 6}}, "a\n\nb", {{0, 4}}},
        {"carriage returns keep pairs apart", "a\r\n\r\nb", {{0, 6}}, "a\r\n\r\nb", {{0, 6}}},
        {"ends on either line feed of a pair", "a\n\nb", {{0, 1}, {0, 2}}, "a\nb", {{0, 1}, {0, 2}}},
        {"clamped to the end, malformed dropped",
         "hello",
         {{0, 99}, {4, 2}, {3, 3}, {7}, {1, 2, 3}, {-3, 1}},
         "hello",
         {{0, 5}, {0, 1}}},
        {"range inside a pair collapses", "a\n\nb", {{1, 2}}, "a\nb", {{1, 2}}},
        {"range on the second line feed only", "a\n\nb", {{2, 3}}, "a\nb", {}},
        {"surrogate pairs count two",
         "\U0001F600\n\n\U0001F600",
         {{4, 6}, {0, 2}},
         "\U0001F600\n\U0001F600",
         {{3, 5}, {0, 2}}},
        {"order kept", "ab", {{1, 2}, {0, 1}}, "ab", {{1, 2}, {0, 1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = ParaText::singleBreaks(c.text, c.uncertain);
        EXPECT_EQ(result.text, c.expectedText);
        // Ranges keep their given order here, whereas result() sorts them.
        EXPECT_EQ(result.uncertain, c.expectedRanges);
    }
}

}  // namespace
}  // namespace veska
