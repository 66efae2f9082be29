/*
 * Tests UTF-8 and UTF-16 text functions with tables of inputs and expected results, then with
 * random byte strings. Input may be ill-formed, and the tests hold the functions to one reading of
 * it, in which each maximal ill-formed part counts as one U+FFFD. decodeLossy makes that reading
 * visible, so lengths, slices, cluster counts and equivalence are checked to come out the same for
 * raw and repaired bytes. Offsets are in bytes on the UTF-8 side and in code units on the UTF-16
 * side, where a scalar above U+FFFF takes two units.
 */
#include "VeskaCore/Support/Unicode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace veska::unicode {
namespace {

// Named pieces keep the tables readable; "\u…" literals are UTF-8 in this build.
const std::string kFamily = "\U0001F469\u200D\U0001F469\u200D\U0001F467";  // woman, ZWJ, woman, ZWJ, girl
const std::string kFrance = "\U0001F1EB\U0001F1F7";                        // two regional indicators
const std::string kGermany = "\U0001F1E9\U0001F1EA";
// One scalar above U+FFFF: four bytes in UTF-8 and two code units in UTF-16, so byte and unit
// offsets drift apart behind it.
const std::string kGrin = "\U0001F600";
const std::string kThumbMedium = "\U0001F44D\U0001F3FD";  // thumbs up with a skin tone modifier
// Three bytes in UTF-8, so repairing a single bad byte makes the text longer.
const std::string kFffd = "\uFFFD";

std::string repeat(const std::string& piece, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) {
        out += piece;
    }
    return out;
}

TEST(UnicodeTest, LossyDecodingReplacesEachMaximalIllFormedSubpart) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string expected;
    };
    // Bytes that could still begin a well-formed sequence are replaced together, and a byte that
    // cannot continue one starts afresh. E2 82 is a proper start, so it gives one U+FFFD. After E0
    // only A0 to BF may follow, so in E0 80 AF each byte is replaced alone. In the standard
    // example F1 80 80, E1 80 and C2 are the three parts before "b". The literal split before "a"
    // ends the hex escape, which would otherwise take the letter as another digit.
    const std::vector<Case> cases = {
        {"empty", "", ""},
        {"ascii", "abc", "abc"},
        {"two-byte", "\xC3\xA9", "\u00E9"},
        {"astral", "\xF0\x9F\x98\x80", kGrin},
        {"largest scalar", "\xF4\x8F\xBF\xBF", "\U0010FFFF"},
        {"overlong two-byte slash", "\xC0\xAF", repeat(kFffd, 2)},
        {"overlong three-byte", "\xE0\x80\xAF", repeat(kFffd, 3)},
        {"overlong four-byte", "\xF0\x80\x80\xAF", repeat(kFffd, 4)},
        {"high surrogate encoded", "\xED\xA0\x80", repeat(kFffd, 3)},
        {"surrogate pair encoded", "\xED\xA0\xBD\xED\xB8\x80", repeat(kFffd, 6)},
        {"past U+10FFFF", "\xF4\x90\x80\x80", repeat(kFffd, 4)},
        {"truncated three-byte then letter",
         "\xE2\x82"
         "a",
         kFffd + "a"},
        {"truncated four-byte at end", "\xF0\x9F\x98", kFffd},
        {"lone continuations", "\x80\xBF", repeat(kFffd, 2)},
        {"bytes never used", "\xC1\xF5\xFF", repeat(kFffd, 3)},
        {"lead interrupted by lead", "\xE1\xC3\xA9", kFffd + "\u00E9"},
        // The worked example of the Unicode Standard's substitution practice.
        {"standard example", "\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
         "a" + repeat(kFffd, 3) + "b" + kFffd + "c" + repeat(kFffd, 2) + "d"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decodeLossy(c.bytes), c.expected);
        // Repair leaves well-formed text alone and alters ill-formed text, so a row whose two
        // strings are equal is also a row whose input must be valid.
        EXPECT_EQ(isValidUtf8(c.bytes), c.bytes == c.expected);
        EXPECT_TRUE(isValidUtf8(decodeLossy(c.bytes)));
    }
}

TEST(UnicodeTest, AppendUtf8RefusesWhatIsNoScalar) {
    std::string out;
    appendUtf8(out, U'\u00E9');
    // 0xD800 is a surrogate and 0x110000 lies one past the last code point. Each leaves one U+FFFD
    // in the output, so a refused value still shows where it stood.
    appendUtf8(out, 0xD800);
    appendUtf8(out, 0x110000);
    appendUtf8(out, U'\U0001F600');
    EXPECT_EQ(out, "\u00E9" + kFffd + kFffd + kGrin);
}

TEST(UnicodeTest, Utf16LengthCountsAstralScalarsTwice) {
    // The family is three astral scalars of two units and two joiners of one: 3 * 2 + 2 = 8. Units
    // are counted, not visible characters, so "e" with a separate accent gives 2, and a leading
    // U+FEFF is counted like any other scalar.
    const std::vector<std::pair<std::string, std::size_t>> cases = {
        {"", 0},      {"abc", 3},   {"\u00E9", 1}, {"e\u0301", 2},      {kGrin, 2},
        {kFamily, 8}, {kFrance, 4}, {"\uFEFF", 1}, {"\xF0\x9F\x98", 1},  // one U+FFFD
    };
    for (const auto& [text, units] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(utf16Length(text), units);
        // Counting and converting must agree, on the ill-formed row too, or offsets worked out
        // from the length would not fit the converted string.
        EXPECT_EQ(toUtf16(text).size(), units);
    }
}

TEST(UnicodeTest, OffsetConversionsAroundAnAstralScalar) {
    const std::string text = "a" + kGrin + "b";  // bytes a:0, grin:1-4, b:5; units a:0, grin:1-2, b:3
    // A byte inside a scalar maps to the unit where that scalar starts, so bytes 1, 2 and 4 all
    // give unit 1. An offset past the end is held at the length: byte 100 gives 4.
    const std::vector<std::pair<std::size_t, std::size_t>> byteToUnit = {{0, 0}, {1, 1}, {2, 1},  {4, 1},
                                                                         {5, 3}, {6, 4}, {100, 4}};
    for (const auto& [byte, unit] : byteToUnit) {
        EXPECT_EQ(utf16OffsetOfByte(text, byte), unit) << "byte " << byte;
    }
    // This direction refuses where the other one rounds or clamps. Unit 2 falls between the two
    // halves of the pair and unit 5 lies past the end, so both give nullopt. Unit 4 is the end
    // itself, a valid position, and gives byte 6.
    const std::vector<std::pair<std::size_t, std::optional<std::size_t>>> unitToByte = {
        {0, 0}, {1, 1}, {2, std::nullopt}, {3, 5}, {4, 6}, {5, std::nullopt}};
    for (const auto& [unit, byte] : unitToByte) {
        EXPECT_EQ(byteOffsetOfUtf16(text, unit), byte) << "unit " << unit;
    }
    // In an empty text offset 0 is also the end, so it has an answer and is not refused.
    EXPECT_EQ(byteOffsetOfUtf16("", 0), 0u);
}

TEST(UnicodeTest, SliceUtf16RepairsCutSurrogates) {
    const std::string text = "a" + kGrin + "b";
    struct Case {
        std::size_t begin;
        std::size_t end;
        std::string expected;
    };
    // A pair cut by either edge leaves one U+FFFD: 0..2 holds "a" and the high half, 2..4 the low
    // half and "b". An end past the text is cut back to its length, so 3..100 gives "b". Equal,
    // reversed or wholly outside ranges give an empty string.
    const std::vector<Case> cases = {
        {0, 4, text},  {0, 2, "a" + kFffd}, {2, 4, kFffd + "b"}, {1, 2, kFffd}, {2, 3, kFffd},
        {1, 3, kGrin}, {2, 2, ""},          {3, 100, "b"},       {5, 2, ""},    {100, 200, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sliceUtf16(text, c.begin, c.end), c.expected) << c.begin << ".." << c.end;
    }
}

// Slicing must agree with cutting the UTF-16 form and decoding it with repair, for every range of a text mixing
// every width of scalar.
TEST(UnicodeTest, SliceUtf16AgreesWithCuttingTheUtf16Form) {
    // The pieces take 1 + 8 + 3 + 4 + 3 + 2 = 21 units, so the loops below try 22 * 23 / 2 = 253
    // ranges, empty ones included.
    const std::string text = "x" + kFamily + "e\u0301\u00E9" + kFrance + "\r\n\u3000" + kGrin;
    const std::u16string units = toUtf16(text);
    // The text is well-formed and must survive the round trip first, since the UTF-16 form serves
    // as the reference for each slice below.
    ASSERT_EQ(fromUtf16Lossy(units), text);
    for (std::size_t begin = 0; begin <= units.size(); ++begin) {
        for (std::size_t end = begin; end <= units.size(); ++end) {
            ASSERT_EQ(sliceUtf16(text, begin, end), fromUtf16Lossy(units.substr(begin, end - begin)))
                << begin << ".." << end;
        }
    }
}

TEST(UnicodeTest, Utf16DecodingReplacesUnpairedSurrogates) {
    // A high half followed by a letter must not swallow the letter. Two halves in the wrong order
    // do not form a pair, so they give two replacements and not one.
    const std::vector<std::pair<std::u16string, std::string>> cases = {
        {u"", ""},
        {std::u16string{0xD83D, 0xDE00}, kGrin},
        {std::u16string{0xD83D, u'a'}, kFffd + "a"},
        {std::u16string{0xDE00, 0xD83D}, kFffd + kFffd},
        {std::u16string{u'a', 0xDC00}, "a" + kFffd},
    };
    for (const auto& [units, expected] : cases) {
        EXPECT_EQ(fromUtf16Lossy(units), expected);
    }
}

TEST(UnicodeTest, ExtendedGraphemeClusters) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> clusters;
    };
    // Expected clusters hold the original bytes: an ill-formed part is read as U+FFFD to find the
    // boundaries but is returned as it was written. Regional indicators pair up from the left, so
    // three of them make one flag and one left over.
    const std::vector<Case> cases = {
        {"empty", "", {}},
        {"ascii", "ab", {"a", "b"}},
        {"precomposed", "\u00E9x", {"\u00E9", "x"}},
        {"combining acute", "e\u0301x", {"e\u0301", "x"}},
        {"two combining marks", "a\u0308\u0301", {"a\u0308\u0301"}},
        {"CR LF is one", "a\r\nb", {"a", "\r\n", "b"}},
        {"LF CR is two", "\n\r", {"\n", "\r"}},
        {"ZWJ family", "hi" + kFamily + "!", {"h", "i", kFamily, "!"}},
        {"flags pair up", kFrance + kGermany, {kFrance, kGermany}},
        {"odd regional indicator", kFrance + "\U0001F1E9", {kFrance, "\U0001F1E9"}},
        {"skin tone modifier", kThumbMedium, {kThumbMedium}},
        {"conjoining jamo", "\u1100\u1161\u11A8\u1100", {"\u1100\u1161\u11A8", "\u1100"}},
        {"precomposed hangul", "\uD55C\uAD6D", {"\uD55C", "\uAD6D"}},
        {"combining mark after a blank", " \u0301a", {" \u0301", "a"}},
        // Ill-formed bytes read as U+FFFD, which takes a following combining mark like any base.
        {"ill-formed byte with mark", "a\xFF\u0301", {"a", "\xFF\u0301"}},
        {"truncated lead", "\xE2\x82z", {"\xE2\x82", "z"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::string_view> clusters = graphemeClusters(c.text);
        EXPECT_EQ(std::vector<std::string>(clusters.begin(), clusters.end()), c.clusters);
        EXPECT_EQ(graphemeCount(c.text), c.clusters.size());
        const std::vector<std::size_t> boundaries = graphemeBoundaries(c.text);
        // Both ends of the text are boundaries, so there is one more of them than clusters; the
        // empty text has the single boundary 0. A wrong size ends the test here, before front()
        // and back() could be called on an empty vector.
        ASSERT_EQ(boundaries.size(), c.clusters.size() + 1);
        EXPECT_EQ(boundaries.front(), 0u);
        EXPECT_EQ(boundaries.back(), c.text.size());
    }
}

TEST(UnicodeTest, GraphemePrefixNeverSplitsACluster) {
    struct Case {
        std::string text;
        std::size_t maxClusters;
        std::string expected;
    };
    // The limit counts clusters, not scalars: 199 letters and the family make exactly 200, so all
    // five scalars of the family are kept. A limit above the number of clusters returns the whole
    // text. Unlike the clusters above, the prefix comes back repaired, so "\xFF" turns into
    // U+FFFD.
    const std::vector<Case> cases = {
        {"abc", 2, "ab"},
        {"abc", 0, ""},
        {"abc", 10, "abc"},
        {"", 3, ""},
        {"a\r\nb", 2, "a\r\n"},
        {"hi" + kFamily + "!", 3, "hi" + kFamily},
        {"e\u0301e\u0301", 1, "e\u0301"},
        {kFrance + kGermany, 1, kFrance},
        {repeat("x", 199) + kFamily + "tail", 200, repeat("x", 199) + kFamily},
        {repeat("y", 250), 200, repeat("y", 200)},
        {"\xFF\u0301z", 1, kFffd + "\u0301"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(graphemePrefix(c.text, c.maxClusters), c.expected) << c.text << " / " << c.maxClusters;
    }
}

TEST(UnicodeTest, CanonicalEquivalence) {
    struct Case {
        const char* name;
        std::string a;
        std::string b;
        bool equivalent;
    };
    // Equivalence looks through the way a mark is encoded, not past the mark itself. Dot below and
    // dot above have different combining classes, so their order carries no meaning. Acute and
    // grave share a class, so swapping them gives a different text. The "fi" ligature has only a
    // compatibility mapping and stays distinct from the two letters.
    const std::vector<Case> cases = {
        {"identical", "word", "word", true},
        {"empty", "", "", true},
        {"decomposed e acute", "e\u0301", "\u00E9", true},
        {"accent is not ignored", "\u00E9", "e", false},
        {"ring above", "A\u030A", "\u00C5", true},
        {"angstrom sign", "\u212B", "\u00C5", true},
        {"marks of different classes reorder", "a\u0323\u0307", "a\u0307\u0323", true},
        {"marks of one class keep their order", "a\u0301\u0300", "a\u0300\u0301", false},
        {"hangul jamo", "\u1100\u1161", "\uAC00", true},
        {"compatibility is not canonical", "\uFB01", "fi", false},
        {"case differs", "Word", "word", false},
        {"ill-formed reads as U+FFFD", "\xFF", "\uFFFD", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(canonicallyEquivalent(c.a, c.b), c.equivalent);
        EXPECT_EQ(canonicallyEquivalent(c.b, c.a), c.equivalent);
        // Comparison must give zero for exactly the pairs that count as equivalent; otherwise a
        // sorted container and an equality test would disagree about what is the same text.
        EXPECT_EQ(compareCanonically(c.a, c.b) == 0, c.equivalent);
    }
}

TEST(UnicodeTest, CanonicalOrderingMakesEquivalentSpellingsOneKey) {
    // A map takes two keys as one when neither sorts before the other. The composed and decomposed
    // spellings of "café" therefore share an entry, and four words leave three keys.
    std::map<std::string, int, CanonicalLess> counts;
    for (const std::string word : {"caf\u00E9", "cafe\u0301", "cafe", "caf\u00E9s"}) {
        ++counts[word];
    }
    ASSERT_EQ(counts.size(), 3u);
    // The composed spelling was inserted first, yet the decomposed one finds the entry with both
    // counts.
    EXPECT_EQ(counts.at("cafe\u0301"), 2);
    // Scalar order of the composed forms: "cafe" < "café" < "cafés", whichever spelling is looked up.
    EXPECT_TRUE(compareCanonically("cafe", "cafe\u0301") < 0);
    EXPECT_TRUE(compareCanonically("cafe\u0301", "caf\u00E9s") < 0);
    EXPECT_TRUE(compareCanonically("caf\u00E9s", "cafe\u0301") > 0);
}

TEST(UnicodeTest, LowercasingUsesTheRootLocale) {
    // The result can differ in length: U+0130 takes two bytes and its lowercase three, so offsets
    // into the original do not carry over. The Greek row has two capital sigmas and only the last
    // takes the final form, so the mapping depends on the surrounding text and cannot be done one
    // scalar at a time. Ill-formed bytes come back repaired.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""},
        {"Hello, World 42", "hello, world 42"},
        {"\u00C0\u00C9", "\u00E0\u00E9"},
        {"Stra\u00DFe", "stra\u00DFe"},
        {"\u1E9E", "\u00DF"},                                      // capital sharp s
        {"I", "i"},                                                // no Turkish dotless i
        {"\u0130", "i\u0307"},                                     // capital I with dot above: full mapping grows
        {"\u038C\u03A3\u039F\u03A3", "\u03CC\u03C3\u03BF\u03C2"},  // final sigma at the word's end
        {"\u01C5", "\u01C6"},                                      // title-case digraph
        {"\U00010400", "\U00010428"},                              // astral capital
        {"E\u0301", "e\u0301"},                                    // marks stay as written
        {"A\xFF", "a" + kFffd},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(lowercasedRoot(text), expected) << text;
    }
}

TEST(UnicodeTest, CodePointProperties) {
    struct Case {
        char32_t scalar;
        bool whiteSpace;
        bool alphabetic;
        bool numeric;
    };
    // The properties overlap: U+2167 and U+4E00 are both alphabetic and numeric. Numeric is wider
    // than the decimal digits, as superscript two and one half show. A combining accent has none
    // of the three, and neither has the zero width space U+200B, despite its name.
    const std::vector<Case> cases = {
        {U'a', false, true, false},     {U'Z', false, true, false},    {U'5', false, false, true},
        {U' ', true, false, false},     {U'\'', false, false, false},  {0x00B2, false, false, true},  // ²
        {0x00BD, false, false, true},   {0x0661, false, false, true},  {0x2167, false, true, true},   // Ⅷ
        {0x4E00, false, true, true},    {0x0301, false, false, false}, {0x0085, true, false, false},
        {0x00A0, true, false, false},   {0x200B, false, false, false}, {0x00E9, false, true, false},
        {0x1F600, false, false, false},
    };
    for (const Case& c : cases) {
        // The cast makes the trace show the scalar as a decimal number, so a failure at U+00A0
        // reads 160.
        SCOPED_TRACE(static_cast<unsigned>(c.scalar));
        EXPECT_EQ(isWhiteSpaceProperty(c.scalar), c.whiteSpace);
        EXPECT_EQ(isAlphabetic(c.scalar), c.alphabetic);
        EXPECT_EQ(hasNumericType(c.scalar), c.numeric);
    }
}

TEST(UnicodeTest, TheFourWhiteSpaceSets) {
    struct Case {
        char32_t scalar;
        bool trim;
        bool whitespaceOrNewline;
        bool whiteSpaceProperty;
        bool ecmaScript;
    };
    // The sets part at three scalars in this table. U+200B belongs only to the
    // whitespace-or-newline set, U+0085 is missing only from the ECMAScript set, and U+FEFF
    // belongs only to that one. U+001C and U+180E are in none of them.
    const std::vector<Case> cases = {
        {0x0009, true, true, true, true},     {0x000A, true, true, true, true},     {0x000B, true, true, true, true},
        {0x000C, true, true, true, true},     {0x000D, true, true, true, true},     {0x0020, true, true, true, true},
        {0x001C, false, false, false, false}, {0x0085, true, true, true, false},    {0x00A0, true, true, true, true},
        {0x1680, true, true, true, true},     {0x180E, false, false, false, false}, {0x2000, true, true, true, true},
        {0x200A, true, true, true, true},     {0x200B, false, true, false, false},  {0x2028, true, true, true, true},
        {0x2029, true, true, true, true},     {0x202F, true, true, true, true},     {0x205F, true, true, true, true},
        {0x3000, true, true, true, true},     {0xFEFF, false, false, false, true},  {U'a', false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<unsigned>(c.scalar));
        EXPECT_EQ(isTrimSpace(c.scalar), c.trim);
        EXPECT_EQ(isWhitespaceOrNewline(c.scalar), c.whitespaceOrNewline);
        EXPECT_EQ(isWhiteSpaceProperty(c.scalar), c.whiteSpaceProperty);
        EXPECT_EQ(isEcmaScriptWhiteSpace(c.scalar), c.ecmaScript);
    }
}

// Over the whole code space the trim-space set and White_Space coincide with this ICU's data, and the other two
// sets differ from them only where documented; a change to one set's definition shows up here.
TEST(UnicodeTest, WhiteSpaceSetsAcrossAllScalars) {
    std::vector<char32_t> whitespaceOrNewlineDifferences;
    std::vector<char32_t> ecmaScriptDifferences;
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        // Surrogates are code points but not scalars, so they are left out of the sweep.
        if (c >= 0xD800 && c <= 0xDFFF) {
            continue;
        }
        const bool trim = isTrimSpace(c);
        // A mismatch ends the test at the first scalar, where a check that carried on could report
        // a failure for each of over a million.
        ASSERT_EQ(isWhiteSpaceProperty(c), trim) << static_cast<unsigned>(c);
        if (isWhitespaceOrNewline(c) != trim) {
            whitespaceOrNewlineDifferences.push_back(c);
        }
        if (isEcmaScriptWhiteSpace(c) != trim) {
            ecmaScriptDifferences.push_back(c);
        }
    }
    // Comparing the whole list catches a scalar that joins a set as well as one that leaves it,
    // and a failure prints the differing scalars. They are in ascending order because the loop
    // runs upwards.
    EXPECT_EQ(whitespaceOrNewlineDifferences, (std::vector<char32_t>{0x200B}));
    EXPECT_EQ(ecmaScriptDifferences, (std::vector<char32_t>{0x0085, 0xFEFF}));
}

TEST(UnicodeTest, Trimming) {
    struct Case {
        const char* name;
        std::string text;
        std::string trimmed;
        std::string trimmedWhitespaceOrNewline;
        std::size_t ecmaScriptLead;
    };
    // The last column counts leading scalars, not bytes: the row with only white space gives 5,
    // though its text is seven bytes long. Counting stops at the first scalar outside the
    // ECMAScript set, so "mixed ends" gives 2 while the trims go on past U+0085. Trimming also
    // works by scalars and not by clusters: a blank is removed even when a combining mark follows
    // it, and the mark stays. Ill-formed bytes end a trim and are kept unrepaired.
    const std::vector<Case> cases = {
        {"empty", "", "", "", 0},
        {"nothing to trim", "a b", "a b", "a b", 0},
        {"only white space", " \t\r\n\u3000", "", "", 5},
        {"mixed ends", " \t\u0085hi there\u3000\u2029\n", "hi there", "hi there", 2},
        {"next line leads", "\u0085hi", "hi", "hi", 0},
        {"byte order mark stays", "\uFEFFhi\uFEFF", "\uFEFFhi\uFEFF", "\uFEFFhi\uFEFF", 1},
        {"zero width space", "\u200Bhi\u200B", "\u200Bhi\u200B", "hi", 0},
        {"zero width space behind a blank", " \u200B hi", "\u200B hi", "hi", 1},
        {"mongolian vowel separator stays", "\u180Ehi", "\u180Ehi", "\u180Ehi", 0},
        {"no-break and ideographic", "\u00A0\u3000hi\u00A0", "hi", "hi", 2},
        {"combining mark after blank stays", " \u0301a", "\u0301a", "\u0301a", 1},
        {"inner runs kept", "  a  \n  b  ", "a  \n  b", "a  \n  b", 2},
        {"ill-formed bytes are not space", " \xFF \xE2\x80", "\xFF \xE2\x80", "\xFF \xE2\x80", 1},
        {"astral text", "\n" + kGrin + "\n", kGrin, kGrin, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(trimmedText(c.text), c.trimmed);
        EXPECT_EQ(trimmedTextView(c.text), c.trimmed);
        EXPECT_EQ(trimmedWhitespaceAndNewlines(c.text), c.trimmedWhitespaceOrNewline);
        EXPECT_EQ(ecmaScriptLeadingWhiteSpaceCount(c.text), c.ecmaScriptLead);
    }
    // The set is passed in as a predicate. With the ECMAScript one the byte order marks go along
    // with the blanks, whereas trimmedText keeps them.
    EXPECT_EQ(trimScalarsView("\uFEFF x \uFEFF", isEcmaScriptWhiteSpace), "x");
}

// Random bytes, mostly ill-formed, must keep every function's contract.
TEST(UnicodeTest, ArbitraryBytesKeepTheContracts) {
    // The seed is fixed and the standard lays down the output of mt19937, so each run builds the
    // same strings and a failure can be repeated. Taking remainders below keeps that true across
    // libraries, which a standard distribution would not promise.
    std::mt19937 random(20240611);
    // Fragments can join into well-formed scalars: C3 and A9 make "é", F0 9F and 98 80 make the
    // grin, E2 80 and A9 make U+2029. The strings so mix valid, truncated and stray sequences.
    const std::vector<std::string> pieces = {"a",        " ",        "\r",       "\n",       "\xC3",         "\xA9",
                                             "\xE2\x80", "\xF0\x9F", "\x98\x80", "\xCC\x81", "\xED\xA0\x80", "\xFF",
                                             "\u200D",   kFrance,    "\u0085",   "\uFEFF"};
    for (int round = 0; round < 2000; ++round) {
        std::string bytes;
        // Between 0 and 11 pieces, so the empty string is among the inputs.
        const int length = static_cast<int>(random() % 12);
        for (int i = 0; i < length; ++i) {
            bytes += pieces[random() % pieces.size()];
        }
        SCOPED_TRACE(testing::PrintToString(bytes));
        const std::string repaired = decodeLossy(bytes);
        ASSERT_TRUE(isValidUtf8(repaired));
        ASSERT_EQ(isValidUtf8(bytes), repaired == bytes);
        // Measuring, converting and slicing the raw bytes must each see the same text as
        // decodeLossy, so a caller may use offsets from one with another without repairing first.
        ASSERT_EQ(utf16Length(bytes), utf16Length(repaired));
        ASSERT_EQ(fromUtf16Lossy(toUtf16(bytes)), repaired);
        ASSERT_EQ(sliceUtf16(bytes, 0, utf16Length(bytes)), repaired);
        const std::vector<std::size_t> boundaries = graphemeBoundaries(bytes);
        ASSERT_EQ(boundaries.front(), 0u);
        ASSERT_EQ(boundaries.back(), bytes.size());
        ASSERT_TRUE(std::is_sorted(boundaries.begin(), boundaries.end()));
        // Sorted and without equal neighbours means strictly ascending, so no cluster is empty. An
        // empty input passes with its single boundary 0.
        ASSERT_EQ(std::adjacent_find(boundaries.begin(), boundaries.end()), boundaries.end());
        // Only the counts can be compared here: a replacement may be longer or shorter than the
        // bytes it stands for, so the boundaries themselves move.
        ASSERT_EQ(graphemeCount(bytes), graphemeCount(repaired));
        ASSERT_EQ(graphemeCount(bytes), boundaries.size() - 1);
        ASSERT_TRUE(canonicallyEquivalent(bytes, repaired));
        const std::string_view trimmed = trimmedTextView(bytes);
        // The trimmed text must be one unbroken, unrepaired stretch of the input. When everything
        // is trimmed away the view is empty, and find reports that at position 0.
        ASSERT_NE(bytes.find(trimmed), std::string::npos);
    }
}

}  // namespace
}  // namespace veska::unicode
