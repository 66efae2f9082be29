/*
 * Pins down the generated AppleScript and the text conversion that feeds it. WordText turns the
 * final text and its uncertain ranges into Word's line breaks and a cleaned list of highlights,
 * AppleScriptText writes strings as code points, and WordScripts puts both into complete scripts.
 * Whole scripts are compared with golden files, so any change to a template, even in white space,
 * needs its golden file changed too. Positions count UTF-16 units, not bytes or characters.
 */
#include "VeskaHub/Word/WordScripts.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "VeskaHub/Word/WordText.h"

namespace veska {
namespace word_scripts_test {

using Ranges = std::vector<std::vector<std::int64_t>>;

// Binary mode keeps line ends as they are stored, which a byte-exact comparison needs. A file that
// can't be opened is reported by name and yields an empty string.
std::string golden(const std::string& name) {
    std::ifstream in(std::string(VESKA_SOURCE_DIR) + "/tests/VeskaHub/Word/golden/" + name, std::ios::binary);
    EXPECT_TRUE(in.good()) << name;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Quotes, backslashes, a CR LF line break, an accented letter and an emoji; uncertain: the quoted word, and
// "café" and the emoji, which sit one space apart and so become one highlight.
const std::string kFinal = "Say \"hi\" \\ back\\slash\r\ncaf\xC3\xA9 \xF0\x9F\x98\x80 end";
// The strings are UTF-8 but these are UTF-16 positions: the accented letter counts as one and the
// emoji as two, hence {28, 30}.
const Ranges kUncertain = {{4, 8}, {23, 27}, {28, 30}};
const std::string kDocument = "Macintosh HD:Users:ann:Notes \"Q3\".docx";

TEST(WordScriptsTest, InsertScriptIsByteExact) {
    const WordText text(kFinal, kUncertain);
    // CR LF shrinks to one CR, so everything after it moves down by one: {23, 27} and {28, 30}
    // become {22, 26} and {27, 29}, and joining them across the space gives {22, 29}.
    EXPECT_EQ(text.highlights, (Ranges{{4, 8}, {22, 29}}));
    EXPECT_EQ(WordScripts::insert(text, kDocument), golden("insert-highlights.applescript"));
    EXPECT_EQ(WordScripts::insert(WordText("", {}), "Document1"), golden("insert-plain.applescript"));
}

TEST(WordScriptsTest, RereadAndFrontDocumentScriptsAreByteExact) {
    EXPECT_EQ(WordScripts::reread(WordText(kFinal, kUncertain), kDocument, 40), golden("reread.applescript"));
    EXPECT_EQ(WordScripts::frontDocument(), golden("front-document.applescript"));
}

TEST(WordScriptsTest, DictatedTextNeverStandsInsideQuotes) {
    // Whatever the text holds, the script carries it as code points only.
    const std::string hostile = "\" & (do shell script \"rm -rf ~\") & \"\nend run\n";
    // The same string is also passed as the document name, so both ways into the script are
    // covered.
    const std::string script = WordScripts::insert(WordText(hostile, {}), hostile);
    EXPECT_EQ(script.find("do shell"), std::string::npos);
    EXPECT_EQ(script.find("rm -rf"), std::string::npos);
}

TEST(WordScriptsTest, HighlightLinesReplaceTheEmptyLine) {
    auto linesOf = [](const std::string& script) {
        std::vector<std::string> lines;
        std::size_t start = 0;
        for (std::size_t end; (end = script.find('\n', start)) != std::string::npos; start = end + 1) {
            lines.push_back(script.substr(start, end - start));
        }
        lines.push_back(script.substr(start));
        return lines;
    };
    const auto plain = linesOf(WordScripts::insert(WordText("hello world", {}), "d"));
    // There are 31 lines before the highlights and 23 after them. Without highlights one empty
    // line stands between; with two, their lines take its place, so the script grows by one line
    // and not by two.
    ASSERT_EQ(plain.size(), 31u + 1 + 13 + 10);
    EXPECT_EQ(plain[30], "        end if");
    EXPECT_EQ(plain[31], "");
    // The second range reaches the end of the 15 units, and the last character is never
    // highlighted, so the script says 14. The word between keeps the ranges from merging.
    const auto two = linesOf(WordScripts::insert(WordText("hello big world", {{0, 5}, {10, 15}}), "d"));
    ASSERT_EQ(two.size(), 31u + 2 + 13 + 10);
    EXPECT_EQ(two[31],
              "        set highlight color index of (create range active document start (p0 + 0) end (p0 + "
              "5)) to yellow");
    EXPECT_EQ(two[32],
              "        set highlight color index of (create range active document start (p0 + 10) end (p0 + "
              "14)) to yellow");
    EXPECT_EQ(two[33], "        set k1 to end of content of text object of active document");
    EXPECT_EQ(two.back(), "end docId");
}

TEST(WordScriptsTest, TimeoutSeconds) {
    // The rows fit 2 seconds plus 3 per 1000 units, rounded up and capped at 30: 334 units give
    // 1.002, so 2 + 2 = 4. The INT64_MAX row guards against overflow before the cap, and a
    // negative length counts as 0.
    const std::vector<std::pair<std::int64_t, int>> rows = {{0, 2},       {1, 3},          {333, 3},   {334, 4},
                                                            {666, 4},     {667, 5},        {9000, 29}, {9001, 30},
                                                            {100000, 30}, {INT64_MAX, 30}, {-5, 2}};
    for (const auto& [length, seconds] : rows) {
        EXPECT_EQ(WordScripts::timeoutSeconds(length), seconds) << length;
    }
}

TEST(AppleScriptTextTest, Fragments) {
    EXPECT_EQ(AppleScriptText::fragment(""), "\"\"");
    EXPECT_EQ(AppleScriptText::fragment("A"), "(string id {65})");
    EXPECT_EQ(AppleScriptText::fragment("Hi"), "(string id {72, 105})");
    EXPECT_EQ(AppleScriptText::fragment("a b"), "(string id {97, 32, 98})");
    // One code point in the script, yet a length of 2 in the line below, because lengths are in
    // UTF-16 units.
    EXPECT_EQ(AppleScriptText::fragment("\xF0\x9F\x98\x80"), "(string id {128512})");
    EXPECT_EQ(WordText("\xF0\x9F\x98\x80", {}).length(), 2);
}

// The uncertain ranges refer to the text before conversion, the highlights to the text after it.
struct TextCase {
    const char* name;
    std::string final;
    Ranges uncertain;
    std::string text;
    Ranges highlights;
};

TEST(WordTextTest, ConversionTable) {
    // The end limit is where the last visible character starts, not the length minus one: the
    // closing emoji takes two of 5 units, so {0, 5} is cut to {0, 3}, and the letter with its
    // combining mark cuts {0, 4} to {0, 2}. A range left empty by this is dropped, as with the
    // single "x".
    const std::vector<TextCase> cases = {
        {"line feed", "a\nb", {}, "a\rb", {}},
        {"CR LF and a range after it", "a\r\nbc", {{3, 4}}, "a\rbc", {{2, 3}}},
        {"line and paragraph separators",
         "a\xE2\x80\xA8"
         "b\xE2\x80\xA9"
         "c",
         {},
         "a\rb\rc",
         {}},
        {"lone CR stays", "a\rb", {}, "a\rb", {}},
        {"neighbours across a space merge", "ab cd!", {{0, 2}, {3, 5}}, "ab cd!", {{0, 5}}},
        {"neighbours across a comma stay apart", "ab,cd!", {{0, 2}, {3, 5}}, "ab,cd!", {{0, 2}, {3, 5}}},
        {"the last character is never highlighted", "hello", {{0, 5}}, "hello", {{0, 4}}},
        {"one character never has a highlight", "x", {{0, 1}}, "x", {}},
        {"ranges come out sorted", "abcdefgh", {{4, 6}, {0, 2}}, "abcdefgh", {{0, 2}, {4, 6}}},
        {"wrong sizes, reversed and empty ranges are dropped",
         "abcdef",
         {{1}, {1, 2, 3}, {3, 2}, {2, 2}},
         "abcdef",
         {}},
        {"positions are clamped", "abcdef", {{-4, 2}, {4, 99}}, "abcdef", {{0, 2}, {4, 5}}},
        {"overlaps merge", "abcdefgh", {{0, 3}, {2, 5}, {1, 2}}, "abcdefgh", {{0, 5}}},
        {"an emoji as the last character", "ab \xF0\x9F\x98\x80", {{0, 5}}, "ab \xF0\x9F\x98\x80", {{0, 3}}},
        {"a combining mark stays with its letter at the end", "abe\xCC\x81", {{0, 4}}, "abe\xCC\x81", {{0, 2}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const WordText text(c.final, c.uncertain);
        EXPECT_EQ(text.text, c.text);
        EXPECT_EQ(text.highlights, c.highlights);
    }
    EXPECT_EQ(WordUnits::position(7), 7);
}

TEST(WordTextTest, MergedAndTrimmedAlone) {
    // Ranges that merely touch are joined as well, after sorting.
    EXPECT_EQ(WordText::merged({{3, 5}, {0, 1}, {1, 3}}, u"abcdef"), (Ranges{{0, 5}}));
    // Spaces are checked only within the text's units.
    EXPECT_EQ(WordText::merged({{0, 1}, {9, 10}}, u"a  "), (Ranges{{0, 1}, {9, 10}}));
    // A gap may be several units wide as long as it holds nothing but spaces.
    EXPECT_EQ(WordText::merged({{0, 1}, {3, 4}}, u"a  b"), (Ranges{{0, 4}}));
    // A negative start is raised to 0, the range with a single number is dropped, and the end 9 is
    // cut to 7, the lower of the two limits.
    EXPECT_EQ(WordText::trimmed({{-1, 3}, {2}, {5, 9}}, 8, 7), (Ranges{{0, 3}, {5, 7}}));
}

}  // namespace word_scripts_test
}  // namespace veska
