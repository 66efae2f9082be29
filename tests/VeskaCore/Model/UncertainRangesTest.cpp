/*
 * Checks the count of leading white space, in UTF-16 units, and the clean-up of uncertain text
 * ranges. Ranges arrive as offsets into the raw text and leave as offsets into the trimmed final
 * text: shifted back by the raw text's lead, checked against the final length, sorted, and
 * stripped of overlaps.
 */
#include "VeskaCore/Model/UncertainRanges.h"

#include <gtest/gtest.h>

#include <limits>

namespace veska {
namespace {

using Ranges = std::vector<std::vector<std::int64_t>>;

// U+FEFF counts while U+0085 does not, the reverse of the Unicode White_Space property. The count
// stops at the first other character, so blanks behind the emoji add nothing.
TEST(UncertainRangesTest, LeadingWhiteSpaceFollowsEcmaScript) {
    const struct {
        const char* name;
        std::string text;
        std::int64_t expected;
    } cases[] = {
        {"empty", "", 0},
        {"two blanks", "  hi", 2},
        {"tab, newlines, vertical tab, form feed", "\t\n\r\v\fx", 5},
        {"no-break and ideographic spaces", "\u00A0\u3000\u2003x", 3},
        {"line and paragraph separators", "\u2028\u2029x", 2},
        {"byte order mark counts", "\uFEFFhi", 1},
        {"next line does not count", "\u0085 hi", 0},
        {"mongolian vowel separator does not count", "\u180E hi", 0},
        {"zero width space does not count", "\u200B hi", 0},
        {"emoji first", "\U0001F600   ", 0},
        {"only white space", " \u00A0 ", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(jsLeadingWhitespaceUTF16Count(c.text), c.expected);
    }
}

// With two leading blanks {5, 10} becomes {3, 8} and just fits the 8 units of the final text.
// Sorting {4, 6}, {0, 5}, {5, 8} puts {0, 5} first; {4, 6} then starts before 5 and goes, while
// {5, 8} may touch that end. A bad range is dropped alone, not clamped.
TEST(UncertainRangesTest, ShiftsValidatesSortsAndDropsOverlaps) {
    const std::string longText(40, 'x');
    const struct {
        const char* name;
        // Inner lists may have any length: fewer than two numbers drop the entry, and numbers
        // after the second are ignored.
        Ranges ranges;
        std::string raw;
        std::string final;
        Ranges expected;
    } cases[] = {
        {"shifted by the lead", {{5, 10}}, "  hi there", "hi there", {{3, 8}}},
        {"empty after shift", {{2, 2}}, "  hi there", "hi there", {}},
        {"negative start after shift", {{1, 4}}, "  hi there", "hi there", {}},
        {"end past the trimmed text", {{5, 11}}, "  hi there", "hi there", {}},
        {"whole trimmed text", {{2, 10}}, "  hi there  ", "hi there", {{0, 8}}},
        {"later overlap dropped after sort", {{4, 6}, {0, 5}, {5, 8}}, longText, longText, {{0, 5}, {5, 8}}},
        {"equal starts sort by end", {{2, 9}, {2, 4}}, longText, longText, {{2, 4}}},
        {"dropped range does not move the end", {{0, 5}, {3, 20}, {6, 7}}, longText, longText, {{0, 5}, {6, 7}}},
        {"duplicates", {{1, 3}, {1, 3}}, longText, longText, {{1, 3}}},
        {"short and long lists", {{3}, {}, {3, 7, 9}}, longText, longText, {{3, 7}}},
        {"reversed", {{7, 3}}, longText, longText, {}},
        {"byte order mark shifts by one", {{1, 3}}, "\uFEFFhi", "\uFEFFhi", {{0, 2}}},
        {"next line shifts by nothing", {{1, 3}}, "\u0085hi", "hi", {}},
        {"next line, range inside", {{0, 2}}, "\u0085hi", "hi", {{0, 2}}},
        {"limit counts UTF-16 units", {{0, 2}, {2, 3}}, "\U0001F600a", "\U0001F600a", {{0, 2}, {2, 3}}},
        {"past UTF-16 length", {{0, 4}}, "\U0001F600a", "\U0001F600a", {}},
        {"empty list ignores texts", {}, "", "", {}},
        {"empty final text drops all", {{0, 1}}, " ", "", {}},
        {"extreme numbers",
         {{std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()},
          {std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::min()},
          {-5, -1}},
         "  abc",
         "abc",
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // In the extreme row, taking 2 from the smallest 64-bit integer does not fit the type, so
        // such bounds must be refused without a signed overflow.
        EXPECT_EQ(parseValidUncertainRanges(c.ranges, c.raw, c.final), c.expected);
    }
}

}  // namespace
}  // namespace veska
