/*
 * Checks how preview texts are cut so that they do not repeat text already shown. Rendering gives
 * the committed text from fused entries and the tentative text from unfused segments; splitting
 * and normalising make words comparable. recomputeTrimmedPreviews starts again from the raw texts,
 * cuts words in proportion to audio that is covered or belongs to a later window, and removes
 * repeated words at the boundary. applyBoundaryOverlapRemoval does only the last of these, on the
 * trimmed texts as they stand. The tests build a ReducerState by hand and read the surviving
 * entries of previewsMap.
 */
#include "VeskaCore/Reducer/PreviewTrimmer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "VeskaCore/Reducer/ReducerState.h"
#include "VeskaCore/Support/Unicode.h"

namespace veska {
namespace {

using Words = std::vector<std::string>;

}  // namespace

// Sits outside the unnamed namespace because GoogleTest finds PrintTo through the namespace of the
// argument type, veska. Inside the unnamed one it would not be found, and failures would show raw
// bytes.
void PrintTo(const PreviewTrimmer::LcsResult& r, std::ostream* os) {
    *os << "(" << r.length << ", " << r.lastMatchedWIndex << ", " << r.lastMatchedTIndex << ")";
}

namespace {

// Raw and trimmed text start out equal, as if nothing had been cut, so applyBoundaryOverlapRemoval
// can be called without a recompute first.
ReducerState::PreviewEntry preview(uint32_t win, double t0, double t1, const std::string& text) {
    return {win, text, text, t0, t1, false, std::nullopt};
}

ReducerState::SegmentEntry segment(uint32_t idx, const std::string& text, double t0, double t1,
                                   std::optional<double> estT1 = std::nullopt) {
    return {idx, text, t0, t1, std::nullopt, estT1, std::nullopt};
}

ReducerState::FusedEntry fused(uint32_t callIndex, std::vector<uint32_t> ids, const std::string& text) {
    return {callIndex, std::move(ids), text, std::nullopt, std::nullopt};
}

std::map<uint32_t, std::string> trimmedTexts(const ReducerState& state) {
    std::map<uint32_t, std::string> texts;
    for (const auto& [win, entry] : state.previewsMap) {
        texts[win] = entry.trimmedText;
    }
    return texts;
}

TEST(PreviewTrimmerRenderTest, CommittedJoinsTrimmedFusedTextsInCallOrder) {
    ReducerState state;
    state.fusedMap[2] = fused(2, {}, "world");
    state.fusedMap[1] = fused(1, {}, "  hello ");
    state.fusedMap[3] = fused(3, {}, " \u3000\t ");
    state.fusedMap[4] = fused(4, {}, "again\n");
    EXPECT_EQ(PreviewTrimmer::renderCommitted(state), "hello world again");
}

TEST(PreviewTrimmerRenderTest, TentativeSkipsFusedSegmentsAndYieldsToUnestimatedPreviews) {
    ReducerState state;
    state.segmentsMap[1] = segment(1, "one", 0, 1);
    state.segmentsMap[2] = segment(2, "two", 1, 2);
    state.segmentsMap[3] = segment(3, " three ", 2, 3);
    state.segmentsMap[4] = segment(4, "  ", 3, 4);
    state.segmentsMap[5] = segment(5, "five", 4, 5);
    state.fusedMap[9] = fused(9, {2, 1}, "one two");
    EXPECT_EQ(PreviewTrimmer::renderTentative(state), "three five");

    // A preview that shows only white space does not stand in for the segments.
    state.previewsMap[1] = preview(1, 5, 6, "   ");
    EXPECT_EQ(PreviewTrimmer::renderTentative(state), "three five");
    // Without estimates, a preview with visible text replaces the tentative text completely; once
    // hasSeenEst is set, the open segments show again.
    state.previewsMap[2] = preview(2, 5, 6, "six");
    EXPECT_EQ(PreviewTrimmer::renderTentative(state), "");
    state.hasSeenEst = true;
    EXPECT_EQ(PreviewTrimmer::renderTentative(state), "three five");
}

// Normalising lower-cases the word and keeps letters, numbers and their combining marks. A
// straight apostrophe survives only between kept characters: don't keeps it, 'tis' loses both, and
// the curly U+2019 is dropped even inside the word, giving dont.
TEST(PreviewTrimmerNormalizeTest, NormalizeWordTable) {
    const struct {
        const char* word;
        const char* expected;
    } cases[] = {
        {"\u00ABHello,\u00BB", "hello"},
        {"...", ""},
        {"", ""},
        {"3.5%", "35"},
        {"Don't", "don't"},
        {"rock'n'roll!", "rock'n'roll"},
        {"well-known", "wellknown"},
        {"don\u2019t", "dont"},
        {"'tis'", "tis"},
        {"STRASSE", "strasse"},
        {"\u0130stanbul", "i\u0307stanbul"},  // root lower-casing keeps the dot as a combining mark
        {"Caf\u00C9!", "caf\u00E9"},
        {"e\u0301t\u00E9", "e\u0301t\u00E9"},  // a combining mark stays with its letter
        {"\u00BD", "\u00BD"},                  // Numeric_Type Numeric
        {"\u0663\u0664", "\u0663\u0664"},      // Arabic-Indic digits
        {"\u263A\u263A", ""},                  // symbols are neither letters nor numbers
        {"\U0001F600x", "x"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PreviewTrimmer::normalizeWord(c.word), c.expected) << c.word;
    }
}

TEST(PreviewTrimmerNormalizeTest, WordsSplitAtWhiteSpacePropertyOnly) {
    EXPECT_EQ(PreviewTrimmer::normalizeWords("  Hi,   there ! "), (Words{"hi", "there"}));
    EXPECT_EQ(PreviewTrimmer::normalizeWords(""), Words{});
    // No-break space, ideographic space, line separator and next line split; zero width space does not.
    EXPECT_EQ(PreviewTrimmer::normalizeWords("a\u00A0b\u3000c\u2028d\u0085e f\u200Bg"),
              (Words{"a", "b", "c", "d", "e", "fg"}));
    // A combining mark after a blank belongs to the blank's character, which therefore still splits.
    EXPECT_EQ(PreviewTrimmer::normalizeWords("a \u0301b"), (Words{"a", "b"}));
    // CR and LF form one character, which still splits. The result holds views, not copies, so the
    // text must outlive them.
    EXPECT_EQ(PreviewTrimmer::words("x\r\ny"), (std::vector<std::string_view>{"x", "y"}));
}

TEST(PreviewTrimmerLcsTest, Table) {
    const struct {
        Words w;
        Words t;
        // Length, then the index of the last matched word in w and in t; without a match both are
        // -1. For x a against a x the walk starts at a and x, drops a from the first list on the
        // tie, and meets x at 0 and 1.
        PreviewTrimmer::LcsResult expected;
    } cases[] = {
        {{"a", "b", "c"}, {"b", "c", "d"}, {2, 2, 1}},
        {{"x", "a"}, {"a", "x"}, {1, 0, 1}},
        {{"a", "b"}, {"c", "d"}, {0, -1, -1}},
        {{}, {"a"}, {0, -1, -1}},
        {{"a"}, {}, {0, -1, -1}},
        // The walk back takes a match where it meets one, so the last of repeated words is matched.
        {{"a", "a"}, {"a"}, {1, 1, 0}},
        {{"a"}, {"a", "a"}, {1, 0, 1}},
        // On a tie the walk drops the last word of the first list: (0, 1), not (1, 0).
        {{"a", "b"}, {"b", "a"}, {1, 0, 1}},
        {{"a", "b", "c"}, {"c", "a", "b"}, {2, 1, 2}},
        // Canonically equivalent spellings match.
        {{"caf\u00E9", "x"}, {"cafe\u0301"}, {1, 0, 0}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PreviewTrimmer::computeLCS(c.w, c.t), c.expected)
            << ::testing::PrintToString(c.w) << " / " << ::testing::PrintToString(c.t);
    }
}

// Segment 1 reaches 50 and covers both windows, yet without estimates that removes nothing, and
// windows of 1.5 s and 1 s are too short for the repeat search. The stale text shows that the
// result is taken from the raw text again.
TEST(PreviewTrimmerRecomputeTest, WithoutEstimatesShortWindowsShowRawText) {
    ReducerState state;
    state.maxSegmentT1 = 50;
    state.segmentsMap[1] = segment(1, "hello world", 0, 50);
    state.previewsMap[1] = preview(1, 1, 2.5, "hello world");
    state.previewsMap[1].trimmedText = "stale";
    state.previewsMap[2] = preview(2, 2, 3, "world");
    PreviewTrimmer::recomputeTrimmedPreviews(state);
    EXPECT_EQ(trimmedTexts(state), (std::map<uint32_t, std::string>{{1, "hello world"}, {2, "world"}}));
}

TEST(PreviewTrimmerRecomputeTest, ShortWindowsAreDroppedWholeOnceASegmentReachesThem) {
    ReducerState state;
    state.hasSeenEst = true;
    state.maxSegmentT1 = 5.0;
    // The three windows last 1.5 s each and the segments reach 5.0. The start at 4.5, half a
    // second before that end, still goes; the one at 4.6 stays with its blanks uncollapsed, since
    // a short window is not rebuilt from words.
    state.previewsMap[1] = preview(1, 4.4, 5.9, "gone");
    state.previewsMap[2] = preview(2, 4.5, 6.0, "gone too");
    state.previewsMap[3] = preview(3, 4.6, 6.1, "kept   text");
    state.previewsMap[3].trimmedText = "stale";
    PreviewTrimmer::recomputeTrimmedPreviews(state);
    EXPECT_EQ(trimmedTexts(state), (std::map<uint32_t, std::string>{{3, "kept   text"}}));
}

// The words of a preview are taken to be spread evenly over its window; the audio already covered is cut
// from the front, the audio of the next window from the back.
TEST(PreviewTrimmerRecomputeTest, CutsWordsInProportionToCoveredAudio) {
    // Preview 1 spans 10 to 14. Covered up to 11 is a quarter, so 2 of 8 words go in front; a next
    // start of 13 takes another quarter off the back. Halves round up: 2.5 becomes 3, where
    // rounding to even would give 2. With 3 words and 1 s left, the share is 0.75 words and the
    // entry goes. At 13.8 two of 40 words would remain, but 0.2 s is too short; at 13.7, 37 are
    // dropped and 3 stay.
    const struct {
        const char* name;
        double covered;
        std::optional<double> nextStart;  // a later window [nextStart, 20] with text
        int wordCount;
        std::string expected;  // empty: the entry is removed
    } cases[] = {
        {"front drop of 2", 11.0, std::nullopt, 8, "w3 w4 w5 w6 w7 w8"},
        {"front and back drop of 2", 11.0, 13.0, 8, "w3 w4 w5 w6"},
        {"front drop of 1.5 rounds to 2", 11.0, std::nullopt, 6, "w3 w4 w5 w6"},
        {"front drop of 2.5 rounds to 3", 11.0, std::nullopt, 10, "w4 w5 w6 w7 w8 w9 w10"},
        {"back drop of 1.5 rounds to 2", 0.0, 13.0, 6, "w1 w2 w3 w4"},
        {"back drop of 2.5 rounds to 3", 0.0, 13.0, 10, "w1 w2 w3 w4 w5 w6 w7"},
        {"fewer than one word left", 13.0, std::nullopt, 3, ""},
        {"clipped span under 0.3 s", 13.8, std::nullopt, 40, ""},
        {"clipped span of 0.3 s", 13.7, std::nullopt, 40, "w38 w39 w40"},
        {"covered past the end", 14.5, std::nullopt, 8, ""},
        {"next window starts before this one", 0.0, 9.0, 8, ""},
        {"nothing covered", 0.0, std::nullopt, 2, "w1 w2"},
    };
    for (const auto& c : cases) {
        ReducerState state;
        state.hasSeenEst = true;
        state.maxFusedCoverage = c.covered;
        std::string text;
        for (int i = 1; i <= c.wordCount; ++i) {
            // Words are joined with two blanks while the expected texts have one: a long window is
            // rebuilt from its words.
            text += (i > 1 ? "  " : "") + std::string("w") + std::to_string(i);
        }
        state.previewsMap[1] = preview(1, 10.0, 14.0, text);
        if (c.nextStart) {
            state.previewsMap[2] = preview(2, *c.nextStart, 20.0, "later");
        }
        PreviewTrimmer::recomputeTrimmedPreviews(state);
        const auto found = state.previewsMap.find(1);
        if (c.expected.empty()) {
            EXPECT_EQ(found, state.previewsMap.end()) << c.name;
        } else {
            ASSERT_NE(found, state.previewsMap.end()) << c.name;
            EXPECT_EQ(found->second.trimmedText, c.expected) << c.name;
            // The raw text must stay whole, as the next recompute begins from it.
            EXPECT_EQ(found->second.rawText, text) << c.name;
        }
    }
}

TEST(PreviewTrimmerRecomputeTest, CoveredEndCountsEstimatesOfUnfusedSegmentsOnly) {
    ReducerState state;
    state.hasSeenEst = true;
    // The covered end is the larger of 10.5 and the estimate 11.0 of the open segment. The 13.0 is
    // ignored because segment 1 is fused, and 12.5 because it is a plain t1, not an estimate. From
    // 10 to 11 is a quarter of the window, so a and b go.
    state.maxFusedCoverage = 10.5;
    state.segmentsMap[1] = segment(1, "fused", 0, 13, 13.0);
    state.segmentsMap[2] = segment(2, "open", 0, 12, 11.0);
    state.segmentsMap[3] = segment(3, "no estimate", 0, 12.5);
    state.fusedMap[1] = fused(1, {1}, "fused");
    EXPECT_EQ(PreviewTrimmer::coveredEnd(state), 11.0);
    state.previewsMap[1] = preview(1, 10.0, 14.0, "a b c d e f g h");
    PreviewTrimmer::recomputeTrimmedPreviews(state);
    EXPECT_EQ(state.previewsMap.at(1).trimmedText, "c d e f g h");
}

TEST(PreviewTrimmerRecomputeTest, EmptyOrReversedWindowsGoOnceALongWindowExists) {
    ReducerState state;
    state.hasSeenEst = true;
    state.previewsMap[1] = preview(1, 3.0, 3.0, "instant");
    state.previewsMap[2] = preview(2, 4.0, 3.5, "reversed");
    state.previewsMap[3] = preview(3, 4.0, 5.0, "short");
    PreviewTrimmer::recomputeTrimmedPreviews(state);
    EXPECT_EQ(state.previewsMap.size(), 3u) << "only short windows: dropped by segments alone";

    // With one window of 3 s present, the entries without positive length go, although no segment
    // reaches them; the 1 s window stays whole.
    state.previewsMap[4] = preview(4, 6.0, 9.0, "long");
    PreviewTrimmer::recomputeTrimmedPreviews(state);
    EXPECT_EQ(trimmedTexts(state), (std::map<uint32_t, std::string>{{3, "short"}, {4, "long"}}));
}

TEST(PreviewTrimmerRecomputeTest, OnlyTheFirstLaterWindowWithTextCutsTheBack) {
    ReducerState state;
    state.hasSeenEst = true;
    // The next start at 21.0 leaves 3 of 4 s, which takes 2 of the 8 words off the back.
    state.previewsMap[4] = preview(4, 18.0, 22.0, "a b c d e f g h");
    state.previewsMap[5] = preview(5, 21.0, 23.0, "i j");
    state.previewsMap[6] = preview(6, 19.5, 24.0, "k l");
    state.previewsMap[7] = preview(7, 30.0, 31.0, "");  // no text: never a next start
    PreviewTrimmer::recomputeTrimmedPreviews(state);
    // Window 4 is cut at 21.0 (window 5), not at 19.5; window 5 is then cut away by window 6.
    EXPECT_EQ(trimmedTexts(state), (std::map<uint32_t, std::string>{{4, "a b c d e f"}, {6, "k l"}}));
}

TEST(PreviewTrimmerRecomputeTest, InfiniteDurationIsRemovedRatherThanSpreadOverWords) {
    ReducerState state;
    state.hasSeenEst = true;
    state.maxFusedCoverage = 1.0;
    // The difference is 3.4e308, beyond the largest double, so the duration becomes infinity.
    // Preview 2 lasts a finite 5e307 and keeps its words.
    state.previewsMap[1] = preview(1, -1.7e308, 1.7e308, "a b c");
    state.previewsMap[2] = preview(2, 1e308, 1.5e308, "d e f");
    PreviewTrimmer::recomputeTrimmedPreviews(state);
    EXPECT_EQ(trimmedTexts(state), (std::map<uint32_t, std::string>{{2, "d e f"}}));
}

TEST(PreviewTrimmerOverlapTest, FirstPreviewLosesTheRepeatOfTheCommittedTail) {
    // Words are compared in normalised form, but what remains keeps its own spelling. The longest
    // matching head is taken: after "the store" both words go and today stays. Seven repeated
    // words find nothing, since at most six are tried and the first six, a to f, do not match the
    // tail b to g.
    const struct {
        const char* committed;
        const char* previewText;
        const char* expected;  // empty: removed
    } cases[] = {
        {"we went to the", "the store today", "store today"},
        {"we went to the store", "the store today", "today"},
        {"We went to the", "The, store today", "store today"},
        {"we went to the store", "the store", ""},
        {"a b c d e f g", "a b c d e f g h", "a b c d e f g h"},  // a repeat of seven words is out of reach
        {"x y z a", "a b", "b"},
        {"", "the  store", "the store"},  // no context: only white space collapses
    };
    for (const auto& c : cases) {
        ReducerState state;
        state.fusedMap[1] = fused(1, {}, c.committed);
        state.previewsMap[1] = preview(1, 10.0, 12.5, c.previewText);
        PreviewTrimmer::recomputeTrimmedPreviews(state);
        const auto found = state.previewsMap.find(1);
        if (*c.expected == '\0') {
            EXPECT_EQ(found, state.previewsMap.end()) << c.committed << " / " << c.previewText;
        } else {
            ASSERT_NE(found, state.previewsMap.end()) << c.committed << " / " << c.previewText;
            EXPECT_EQ(found->second.trimmedText, c.expected) << c.committed << " / " << c.previewText;
        }
    }
}

TEST(PreviewTrimmerOverlapTest, RemovedRepeatLeavesContextAndPreviousPreviewAsTheyWere) {
    ReducerState state;
    state.fusedMap[1] = fused(1, {}, "we went to the store");
    state.previewsMap[1] = preview(1, 8.0, 10.5, "hello there");
    // The whole text repeats the end of preview 1, so the entry is removed. Preview 3 begins at
    // 10.2, before preview 1 ends at 10.5, and loses the "there" that still closes the context.
    state.previewsMap[2] = preview(2, 10.0, 12.5, "Hello there!");
    state.previewsMap[3] = preview(3, 10.2, 12.8, "there now");
    state.previewsMap[4] = preview(4, 12.75, 15.0, "now then");  // overlaps by only 50 ms: not searched
    PreviewTrimmer::recomputeTrimmedPreviews(state);
    EXPECT_EQ(trimmedTexts(state), (std::map<uint32_t, std::string>{{1, "hello there"}, {3, "now"}, {4, "now then"}}));
}

TEST(PreviewTrimmerOverlapTest, FirstPreviewIsSearchedWithEstimatesOnlyWhenFusedCoverageReachesIt) {
    // Coverage must lie past the start of the preview: 10.0 is equal and leaves the text alone,
    // 10.1 cuts it. Calling the removal step directly keeps the proportional cut out of the
    // result.
    for (const double coverage : {0.0, 9.9, 10.0, 10.1}) {
        ReducerState state;
        state.hasSeenEst = true;
        state.maxFusedCoverage = coverage;
        state.fusedMap[1] = fused(1, {}, "to the");
        state.previewsMap[1] = preview(1, 10.0, 12.5, "the end");
        PreviewTrimmer::applyBoundaryOverlapRemoval(state);
        EXPECT_EQ(state.previewsMap.at(1).trimmedText, coverage > 10.0 ? "end" : "the end") << coverage;
    }
}

TEST(PreviewTrimmerOverlapTest, ShortWindowsKeepRepeats) {
    ReducerState state;
    state.fusedMap[1] = fused(1, {}, "to the");
    state.previewsMap[1] = preview(1, 10.0, 11.5, "the  end");
    const ReducerState before = state;
    PreviewTrimmer::applyBoundaryOverlapRemoval(state);
    EXPECT_EQ(state, before);
}

// U+0600 is a prepended concatenation mark: it joins the blank after it into its own character, so the blank
// that joins two fused texts does not split "x\u0600" from the next word.
TEST(PreviewTrimmerOverlapTest, RepeatIsSoughtInTheJoinedTextNotPieceByPiece) {
    // In the joined text, x with U+0600, the blank and b make one word, followed by c, d, e, f and
    // g. Those six words equal the head of the preview, so tail is left. Split entry by entry, x
    // and b would be two words, the last six would begin at b, and no repeat would be found.
    ReducerState state;
    state.fusedMap[0] = fused(0, {}, "zero");
    state.fusedMap[1] = fused(1, {}, "x\u0600");
    state.fusedMap[2] = fused(2, {}, "b c d e f g");
    state.previewsMap[1] = preview(1, 10.0, 12.5, "x\u0600 b c d e f g tail");
    PreviewTrimmer::applyBoundaryOverlapRemoval(state);
    EXPECT_EQ(state.previewsMap.at(1).trimmedText, "tail");
}

// The repeat search only needs the tail of the committed and tentative text; this compares it with the
// search over the whole text, on layers built from pieces whose joins are hard to cut correctly.
TEST(PreviewTrimmerOverlapTest, TailContextAgreesWithWholeContext) {
    // A leading U+0301 attaches to the blank before it and U+0600 to the blank after it, U+00A0
    // splits inside a piece, and ! and ... normalise to nothing. A context cut at the wrong place
    // would therefore give other words.
    const std::vector<std::string> vocabulary = {"a",         "b",          "The,", "the", "\u0301b",
                                                 "x\u0600",   "y\u0600",    "!",    "...", "a\u00A0b",
                                                 "caf\u00E9", "cafe\u0301", " "};
    // The fixed seed repeats the same rounds with the same standard library, so a reported round
    // can be reached again.
    std::mt19937 random(12345);
    auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
    auto text = [&](std::size_t maxWords) {
        std::string s;
        for (std::size_t n = 1 + pick(maxWords); n > 0; --n) {
            s += vocabulary[pick(vocabulary.size())];
            s += pick(4) == 0 ? "  " : " ";
        }
        return s;
    };
    for (int round = 0; round < 3000; ++round) {
        ReducerState state;
        state.hasSeenEst = pick(2) == 0;
        // Lies past the preview start at 0.0, so the search applies with and without estimates.
        state.maxFusedCoverage = 1.0;
        for (uint32_t i = 0, n = static_cast<uint32_t>(pick(6)); i < n; ++i) {
            state.segmentsMap[i] = segment(i, text(3), 0, 1);
        }
        for (uint32_t i = 0, n = static_cast<uint32_t>(pick(6)); i < n; ++i) {
            state.fusedMap[i] = fused(i, {static_cast<uint32_t>(pick(8))}, text(3));
        }
        // Most previews start with a tail of the text shown, so long repeats occur.
        const std::string shown = PreviewTrimmer::renderCommitted(state) + " " + PreviewTrimmer::renderTentative(state);
        const std::vector<std::string_view> shownWords = PreviewTrimmer::words(shown);
        std::string previewText;
        // Takes up to 7 words from the end, one more than the search tries.
        for (std::size_t i = shownWords.size() - std::min(shownWords.size(), pick(8)); i < shownWords.size(); ++i) {
            previewText += std::string(shownWords[i]) + " ";
        }
        state.previewsMap[1] = preview(1, 0.0, 3.0, previewText + text(3));

        // The rule applied to the whole text.
        Words context = PreviewTrimmer::normalizeWords(PreviewTrimmer::renderCommitted(state));
        const Words tentative = PreviewTrimmer::normalizeWords(PreviewTrimmer::renderTentative(state));
        context.insert(context.end(), tentative.begin(), tentative.end());
        std::vector<std::string_view> previewWords = PreviewTrimmer::words(state.previewsMap[1].trimmedText);
        // The longest repeat is tried first and ends the search. If either list is empty the bound
        // is 0 and the loop does not run.
        for (std::size_t k = std::min({std::size_t{6}, previewWords.size(), context.size()}); k >= 1; --k) {
            bool repeat = true;
            for (std::size_t i = 0; i < k && repeat; ++i) {
                // Head word i is set against context word size - k + i: with 10 context words and
                // k = 3, word 0 meets index 7. A preview word of mere punctuation normalises to
                // nothing and matches no context word, because normalizeWords leaves empty results
                // out.
                repeat = unicode::canonicallyEquivalent(PreviewTrimmer::normalizeWord(previewWords[i]),
                                                        context[context.size() - k + i]);
            }
            if (repeat) {
                previewWords.erase(previewWords.begin(), previewWords.begin() + static_cast<std::ptrdiff_t>(k));
                break;
            }
        }
        std::string expected;
        for (const std::string_view word : previewWords) {
            expected += (expected.empty() ? "" : " ") + std::string(word);
        }

        // Must come after the expected text is built: previewWords holds views into trimmedText,
        // which this call may rewrite.
        PreviewTrimmer::applyBoundaryOverlapRemoval(state);
        const auto found = state.previewsMap.find(1);
        const std::string actual = found == state.previewsMap.end() ? "" : found->second.trimmedText;
        ASSERT_EQ(actual, expected) << "round " << round;
    }
}

}  // namespace
}  // namespace veska
