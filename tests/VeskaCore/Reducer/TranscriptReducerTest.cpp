/*
 * Checks how server events, folded one at a time, build a transcript state and what text that
 * state renders to. Small builders fill the long event aggregates, fold() passes them to reduce()
 * in order, and the tests compare state fields, the result of render(), or both. Fused events give
 * the committed text, segments that no fused event names give the tentative text, and previews
 * follow by window until a final text replaces all three. Once an estimated end time has been
 * seen, previews must pass a coverage check to be stored, so the order of events within a case
 * matters.
 */
#include "VeskaCore/Reducer/TranscriptReducer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "VeskaCore/Model/ServerEvent.h"
#include "VeskaCore/Reducer/ReducerState.h"
#include "VeskaCore/Reducer/RenderedOutput.h"

namespace veska {
namespace {

using std::nullopt;
using OptDouble = std::optional<double>;
using OptText = std::optional<std::string>;

// ---- Event builders
// --------------------------------------------------------------------------------------------

ServerEvent segmentEvent(uint32_t idx, const std::string& text, double t0, double t1, OptDouble estT1 = nullopt,
                         OptText lang = nullopt, OptDouble estT0 = nullopt) {
    // The aggregate takes estT0 before estT1, while this builder takes estT1 first and estT0 last.
    // Both are OptDouble, so swapping them still compiles and only shows up as wrong stored
    // estimates.
    return ServerEvent{SegmentEvent{idx, text, t0, t1, estT0, estT1, lang, nullopt}};
}

ServerEvent fusedEvent(uint32_t callIndex, std::vector<uint32_t> ids, const std::string& text,
                       OptDouble estT1 = nullopt, OptText lang = nullopt) {
    return ServerEvent{FusedEvent{callIndex, std::move(ids), text, nullopt, nullopt, estT1, lang}};
}

ServerEvent previewEvent(uint32_t win, const std::string& text, double t0, double t1, OptText lang = nullopt) {
    return ServerEvent{PreviewEvent{win, text, t0, t1, nullopt, nullopt, false, lang}};
}

ServerEvent finalEvent(const std::string& text, std::optional<std::vector<std::vector<int64_t>>> uncertain = nullopt,
                       OptText lang = nullopt) {
    return ServerEvent{
        FinalEvent{text, nullopt, nullopt, lang, nullopt, std::move(uncertain), nullopt, nullopt, nullopt}};
}

// A missing list and an empty list are different inputs; the language table below covers both, and
// neither sets a language.
ServerEvent ackEvent(std::optional<std::vector<std::string>> langs) {
    return ServerEvent{AckEvent{nullopt, nullopt, nullopt, nullopt, nullopt, std::move(langs), nullopt, nullopt}};
}

ServerEvent langEvent(const std::string& lang) { return ServerEvent{LangEvent{lang, 0.9, 1.0, "detector", nullopt}}; }

// The state is taken by value, so a caller can continue from a saved state without changing it;
// left out, the fold starts from an empty state.
ReducerState fold(std::vector<ServerEvent> events, ReducerState state = {}) {
    for (const ServerEvent& event : events) {
        state = reduce(std::move(state), event);
    }
    return state;
}

// A state holding every layer, with estimated times in use.
ReducerState busyState() {
    // The estimates 2.1 and 4.1 switch on the preview check, and the fused event names only
    // segment 1, so segment 2 stays tentative. The preview runs from 4.0 to 7.0, far enough past
    // 4.1 to be stored. Moving these times can silently empty a layer that other tests rely on.
    return fold({
        langEvent("en"),
        segmentEvent(1, "one two", 0.0, 2.0, 2.1),
        segmentEvent(2, "three four", 2.0, 4.0, 4.1),
        fusedEvent(1, {1}, "One two."),
        previewEvent(7, "five six seven", 4.0, 7.0),
    });
}

// ---- Cases
// -----------------------------------------------------------------------------------------------------

TEST(TranscriptReducerTest, EventsWithoutTranscriptLeaveTheStateUnchanged) {
    const ReducerState before = busyState();
    // Guards the setup: if the preview had been refused, the comparisons below would pass without
    // covering that layer.
    ASSERT_EQ(render(before).previewText, "five six seven");
    const std::vector<ServerEvent> events = {
        ServerEvent{PartialEvent{"fast", 3, std::string(5000, 'x'), true}},
        ServerEvent{QueuedEvent{1, 0, nullopt, nullopt, nullopt}},
        ServerEvent{AdmittedEvent{"uid", 10, 0.5}},
        ServerEvent{ChunkEvent{"fast", 1, 0.0, 1.0, false, nullopt, nullopt}},
        ServerEvent{ParaEvent{"One two. Three four.", nullopt, nullopt}},
        ServerEvent{PongEvent{5, nullopt}},
        ServerEvent{BusyEvent{100, "busy", nullopt, nullopt, nullopt}},
        ServerEvent{ErrorEvent{"oops", "Something failed", true, nullopt}},
        ServerEvent{UnknownEvent{"novel"}},
        ServerEvent{SchedEvent{}},
    };
    // Each event is applied to the same starting state rather than to the previous result, so a
    // failure points at one event kind.
    for (const ServerEvent& event : events) {
        const ReducerState after = reduce(before, event);
        EXPECT_EQ(after, before) << ::testing::PrintToString(event.kind());
        EXPECT_EQ(render(after), render(before));
    }
}

// An ack's first language is used only while none is known: "de" fills the gap and a later "it" is
// ignored. A language on a lang, segment, fused, preview or final event replaces the current one,
// and an event without a language keeps it.
TEST(TranscriptReducerTest, LanguageFollowsTheServiceAndAckOnlyFillsAGap) {
    const struct {
        ServerEvent event;
        OptText expected;
    } steps[] = {
        {ackEvent(nullopt), nullopt},
        {ackEvent(std::vector<std::string>{}), nullopt},
        {ackEvent(std::vector<std::string>{"de", "en"}), "de"},
        {ackEvent(std::vector<std::string>{"it"}), "de"},
        {langEvent("fr"), "fr"},
        {ackEvent(std::vector<std::string>{"de"}), "fr"},
        {segmentEvent(1, "hola", 0, 1, nullopt, "es"), "es"},
        {segmentEvent(2, "x", 1, 2), "es"},
        {fusedEvent(1, {1}, "hola", nullopt, "pt"), "pt"},
        {previewEvent(1, "ciao", 2, 3, "it"), "it"},
        {finalEvent("ciao", nullopt, "nl"), "nl"},
        {finalEvent("ciao"), "nl"},
    };
    // One state runs through all the steps, so each expected value depends on the rows above it;
    // inserting or reordering rows changes what later rows must expect.
    ReducerState state;
    int step = 0;
    for (const auto& s : steps) {
        state = reduce(std::move(state), s.event);
        EXPECT_EQ(state.detectedLang, s.expected) << "step " << step;
        EXPECT_EQ(render(state).lang, s.expected) << "step " << step;
        ++step;
    }
}

// Zero and negative estimates are stored as absent. A positive estT1 takes the place of t1 even
// when it is smaller: with t1 at 3.0 and an estimate of 2.5, the maximum is 2.5. An estT0 alone is
// stored but neither sets hasSeenEst nor moves the maximum, as the last row shows.
TEST(TranscriptReducerTest, OnlyPositiveSegmentEstimatesCount) {
    const struct {
        OptDouble estT0;
        OptDouble estT1;
        OptDouble storedEstT0;
        OptDouble storedEstT1;
        bool hasSeenEst;
        double maxSegmentT1;
    } cases[] = {
        {nullopt, nullopt, nullopt, nullopt, false, 3.0},
        {0.0, 0.0, nullopt, nullopt, false, 3.0},
        {-1.0, -1.0, nullopt, nullopt, false, 3.0},
        {1.2, 3.5, 1.2, 3.5, true, 3.5},
        {-1.0, 2.5, nullopt, 2.5, true, 2.5},
        {1.2, 0.0, 1.2, nullopt, false, 3.0},
    };
    for (const auto& c : cases) {
        const ReducerState state = fold({segmentEvent(4, "text", 1.0, 3.0, c.estT1, nullopt, c.estT0)});
        const ReducerState::SegmentEntry& entry = state.segmentsMap.at(4);
        EXPECT_EQ(entry.estT0, c.storedEstT0);
        EXPECT_EQ(entry.estT1, c.storedEstT1);
        EXPECT_EQ(state.hasSeenEst, c.hasSeenEst);
        EXPECT_EQ(state.maxSegmentT1, c.maxSegmentT1);
    }
}

TEST(TranscriptReducerTest, SegmentRemovesThePreviewsItsOwnEndReaches) {
    // The segment ending at 6.0 comes first, so it raises the maximum without having any previews
    // to remove. It carries no estimate, so the three previews are stored although they lie before
    // 6.0.
    const ReducerState previews = fold({
        segmentEvent(1, "earlier", 0.0, 6.0),
        previewEvent(1, "a", 3.0, 4.0),
        previewEvent(2, "b", 3.5, 4.5),
        previewEvent(3, "c", 3.6, 4.6),
    });
    ASSERT_EQ(previews.previewsMap.size(), 3u);

    // The new segment ends at 4.0. Previews 1 and 2 end at most 0.5 s after that and go; preview 3
    // ends 0.6 s after and stays. Measured against the maximum of 6.0, all three would go.
    const ReducerState state = reduce(previews, segmentEvent(2, "later", 3.0, 4.0));
    EXPECT_FALSE(state.previewsMap.contains(1));
    EXPECT_FALSE(state.previewsMap.contains(2));
    EXPECT_TRUE(state.previewsMap.contains(3)) << "this segment's end decides, not the larger maximum";
    EXPECT_EQ(state.maxSegmentT1, 6.0);

    // An estimated end stands for the segment's end.
    const ReducerState estimated = reduce(previews, segmentEvent(2, "later", 3.0, 3.2, 4.1));
    // Preview 3 ends at 4.6, which is 0.5 s past the estimate of 4.1, so now it goes as well.
    // Going by the plain end of 3.2, even preview 1 would be 0.8 s past it.
    EXPECT_EQ(estimated.previewsMap.size(), 0u);
}

// The second event replaces the whole entry, so the earlier estimate and language do not linger in
// it. The running maximum keeps 5.2 although the new end is 4.0, and hasSeenEst stays set.
TEST(TranscriptReducerTest, SegmentSentAgainIsReplacedWithoutLoweringTheMaximum) {
    const ReducerState state = fold({
        segmentEvent(7, "first try", 1.0, 5.0, 5.2, "en"),
        segmentEvent(7, "second try", 1.0, 4.0),
    });
    ASSERT_EQ(state.segmentsMap.size(), 1u);
    EXPECT_EQ(state.segmentsMap.at(7),
              (ReducerState::SegmentEntry{7, "second try", 1.0, 4.0, nullopt, nullopt, nullopt}));
    EXPECT_EQ(state.maxSegmentT1, 5.2);
    EXPECT_TRUE(state.hasSeenEst);
}

// Coverage takes the smaller of the fused event's own estimate and the largest estimate among the
// named segments, or whichever of the two exists: 9.0 against 8.2 gives 8.2. With neither, it
// takes the largest segment end. The result only ever raises the earlier coverage, and an estimate
// from either side sets hasSeenEst.
TEST(TranscriptReducerTest, FusedCoverageTable) {
    // hasSeenEst is cleared before the fused event, so the table shows what the fused event itself sets.
    const struct {
        const char* name;
        std::vector<ServerEvent> segments;
        double coverageBefore;
        // An id is unknown when its row has no such segment. One unknown id is enough to bring in
        // the maximum over all segments: {1, 9} gives 7.0 from segment 2, not the 5.0 of segment
        // 1.
        std::vector<uint32_t> ids;
        OptDouble estT1;
        double expectedCoverage;
        bool expectedHasSeenEst;
    } cases[] = {
        {"unknown ids take the segment maximum", {segmentEvent(1, "a", 0, 6.5)}, 0, {8, 9}, nullopt, 6.5, false},
        {"unknown ids with an own estimate", {segmentEvent(1, "a", 0, 6.5)}, 0, {8}, 7.0, 7.0, true},
        {"nothing named, nothing estimated", {segmentEvent(1, "a", 0, 6.5)}, 3.0, {}, nullopt, 3.0, false},
        {"the smaller of own and segment estimates",
         {segmentEvent(1, "a", 0, 7.0, 7.0), segmentEvent(2, "b", 7, 8.0, 8.2)},
         0,
         {1, 2},
         9.0,
         8.2,
         true},
        {"own estimate below the segments'", {segmentEvent(1, "a", 0, 8.0, 8.2)}, 0, {1}, 6.0, 6.0, true},
        {"segment estimates alone",
         {segmentEvent(1, "a", 0, 7.0, 7.0), segmentEvent(2, "b", 7, 8.0, 8.2)},
         0,
         {1, 2},
         nullopt,
         8.2,
         true},
        {"segment ends without estimates",
         {segmentEvent(1, "a", 0, 5.0), segmentEvent(2, "b", 5, 6.0)},
         0,
         {2, 1},
         nullopt,
         6.0,
         false},
        {"known and unknown ids",
         {segmentEvent(1, "a", 0, 5.0), segmentEvent(2, "b", 5, 7.0)},
         0,
         {1, 9},
         nullopt,
         7.0,
         false},
        {"non-positive own estimate counts as none", {segmentEvent(1, "a", 0, 5.0)}, 0, {1}, 0.0, 5.0, false},
        {"coverage never decreases", {segmentEvent(1, "a", 0, 5.0)}, 9.0, {1}, 4.0, 9.0, true},
    };
    for (const auto& c : cases) {
        ReducerState state = fold(c.segments);
        // Written straight into the state, so a row can start from 3.0 or 9.0 without an earlier
        // fused event that would leave its own entry behind.
        state.maxFusedCoverage = c.coverageBefore;
        state.hasSeenEst = false;
        state = reduce(std::move(state), fusedEvent(3, c.ids, "text", c.estT1));
        EXPECT_EQ(state.maxFusedCoverage, c.expectedCoverage) << c.name;
        EXPECT_EQ(state.hasSeenEst, c.expectedHasSeenEst) << c.name;
        // The ids are kept exactly as sent, unknown ones included, while a non-positive estimate
        // is stored as absent.
        EXPECT_EQ(state.fusedMap.at(3),
                  (ReducerState::FusedEntry{3, c.ids, "text", c.estT1 && *c.estT1 > 0 ? c.estT1 : nullopt, nullopt}))
            << c.name;
    }
}

// The covered end comes from fused coverage and from segments that are not yet fused. What counts
// is how much of the window remains past it, or before the nearest later window that has text: for
// 10.0 to 13.0, a covered end of 12.8 leaves 0.2 s and the preview is refused, while 12.6 leaves
// 0.4 s and it is stored.
TEST(TranscriptReducerTest, PreviewAdmissionTable) {
    // All rows send the same ten words, so only the times and the neighbouring events decide the
    // outcome.
    const std::string words = "p1 p2 p3 p4 p5 p6 p7 p8 p9 p10";
    const struct {
        const char* name;
        // Several rows give their segment an estimate of 1.0, which switches the check on while
        // covering nothing near the preview. In the last row, 19.5 leaves 0.2 s past the covered
        // 19.3, whereas 21.0 would leave 1.7 s.
        std::vector<ServerEvent> before;
        ServerEvent preview;
        bool stored;
    } cases[] = {
        {"no estimates: stored however it overlaps",
         {segmentEvent(1, "a", 0, 20.0)},
         previewEvent(1, words, 1.0, 2.0),
         true},
        {"short window reached by segments",
         {segmentEvent(1, "a", 0, 4.0, 5.0)},
         previewEvent(1, words, 4.5, 6.0),
         false},
        {"short window just past the segments",
         {segmentEvent(1, "a", 0, 4.0, 5.0)},
         previewEvent(1, words, 4.6, 6.1),
         true},
        {"long window with 0.2 s uncovered",
         {segmentEvent(1, "a", 0, 4.0, 12.8)},
         previewEvent(1, words, 10.0, 13.0),
         false},
        {"long window with 0.4 s uncovered",
         {segmentEvent(1, "a", 0, 4.0, 12.6)},
         previewEvent(1, words, 10.0, 13.0),
         true},
        {"long window covered by fused text",
         {segmentEvent(1, "a", 0, 4.0, 1.0), fusedEvent(1, {}, "a", 12.8)},
         previewEvent(1, words, 10.0, 13.0),
         false},
        {"fused segments do not count for the covered end",
         {segmentEvent(1, "a", 0, 4.0, 12.8), fusedEvent(1, {1}, "a", 3.0)},
         previewEvent(1, words, 10.0, 13.0),
         true},
        {"long window wholly covered", {segmentEvent(1, "a", 0, 4.0, 13.0)}, previewEvent(1, words, 10.0, 13.0), false},
        {"a later window cuts it short",
         {segmentEvent(1, "a", 0, 4.0, 1.0), previewEvent(5, "q", 10.1, 11.0)},
         previewEvent(4, words, 9.9, 12.0),
         false},
        {"a later window without text does not cut",
         {segmentEvent(1, "a", 0, 4.0, 1.0), previewEvent(5, "  ", 10.1, 11.0)},
         previewEvent(4, words, 9.9, 12.0),
         true},
        {"an earlier window does not cut",
         {segmentEvent(1, "a", 0, 4.0, 1.0), previewEvent(3, "q", 10.1, 11.0)},
         previewEvent(4, words, 9.9, 12.0),
         true},
        // Window 5 starts first in number but later in time; the check takes the smallest start, 19.5.
        {"the smallest later start counts, not the first",
         {segmentEvent(1, "a", 0, 4.0, 19.3), previewEvent(5, "q", 21.0, 22.5), previewEvent(6, "r", 19.5, 21.0)},
         previewEvent(4, words, 18.0, 22.0),
         false},
    };
    for (const auto& c : cases) {
        const ReducerState before = fold(c.before);
        const ReducerState after = reduce(before, c.preview);
        const uint32_t win = std::get<PreviewEvent>(c.preview.payload).win;
        EXPECT_EQ(after.previewsMap.contains(win), c.stored) << c.name;
        if (!c.stored) {
            // A refused preview must leave no trace at all. This holds because no preview in the
            // table carries a language; the next test covers one that does.
            EXPECT_EQ(after, before) << c.name;
        }
    }
}

// Uses the times of the refused short window above. The expected state is a copy with only the
// language changed, so any other side effect fails the comparison.
TEST(TranscriptReducerTest, IgnoredPreviewStillSetsTheLanguage) {
    const ReducerState before = fold({segmentEvent(1, "a", 0, 4.0, 5.0)});
    const ReducerState after = reduce(before, previewEvent(1, "p", 4.5, 6.0, "sv"));
    EXPECT_TRUE(after.previewsMap.empty());
    ReducerState expected = before;
    expected.detectedLang = "sv";
    EXPECT_EQ(after, expected);
}

// The windows arrive as 9, 3, 5 but render by number. Window 5 holds only white space, including
// the ideographic space U+3000, and adds neither text nor an extra separator.
TEST(TranscriptReducerTest, PreviewKeepsTrimmedTextAndRendersInWindowOrder) {
    const ReducerState state = fold({
        previewEvent(9, "  later words\n", 6.0, 7.0),
        previewEvent(3, "\tfirst", 1.0, 2.0),
        previewEvent(5, " \u3000 ", 3.0, 4.0),
    });
    EXPECT_EQ(state.previewsMap.at(9),
              (ReducerState::PreviewEntry{9, "later words", "later words", 6.0, 7.0, false, nullopt}));
    const RenderedOutput output = render(state);
    EXPECT_EQ(output, (RenderedOutput{"", "", "first later words", nullopt, false, nullopt}));
}

TEST(TranscriptReducerTest, RendersCommittedTentativeAndPreviewLayers) {
    const RenderedOutput output = render(busyState());
    EXPECT_EQ(output, (RenderedOutput{"One two.", "three four", "five six seven", "en", false, nullopt}));
    EXPECT_EQ(output.fullLiveText(), "One two. three four five six seven");
}

// The longest run of words that both ends the committed text and starts the preview is dropped:
// "the" in the first row, "the store" in the second. This happens in the rendered text.
TEST(TranscriptReducerTest, PreviewRepeatingTheCommittedTailIsCut) {
    const struct {
        const char* committed;
        const char* expectedPreview;
    } cases[] = {
        {"we went to the", "store today"},
        {"we went to the store", "today"},
    };
    for (const auto& c : cases) {
        const ReducerState state =
            fold({fusedEvent(1, {}, c.committed), previewEvent(1, "the store today", 10.0, 12.5)});
        EXPECT_EQ(render(state).previewText, c.expectedPreview) << c.committed;
    }
}

TEST(TranscriptReducerTest, FinalTrimsClearsTheLayersAndKeepsTheMaxima) {
    const ReducerState before = busyState();
    const ReducerState state = reduce(before, finalEvent("  Hello world \n"));
    EXPECT_TRUE(state.isFinal);
    EXPECT_EQ(state.finalText, "Hello world");
    EXPECT_TRUE(state.fusedMap.empty());
    EXPECT_TRUE(state.segmentsMap.empty());
    EXPECT_TRUE(state.previewsMap.empty());
    EXPECT_EQ(state.maxSegmentT1, before.maxSegmentT1);
    EXPECT_EQ(state.maxFusedCoverage, before.maxFusedCoverage);
    EXPECT_EQ(state.hasSeenEst, before.hasSeenEst);
    EXPECT_EQ(render(state), (RenderedOutput{"", "", "", "en", true, "Hello world"}));

    // A blank final still counts as final: its text is empty rather than absent, so no live text
    // returns, and the range is dropped because no text is left for it to mark.
    const ReducerState blank = reduce(before, finalEvent(" \t ", std::vector<std::vector<int64_t>>{{0, 1}}));
    EXPECT_EQ(blank.finalText, "");
    EXPECT_TRUE(blank.uncertainSpans.empty());
    EXPECT_EQ(render(blank).fullLiveText(), "");
    EXPECT_TRUE(render(blank).isFinal);
}

// Trimming removes two leading spaces, so ranges shift by two and are clipped to the eight
// characters left: {5, 10} becomes {3, 8}, and {1, 4} becomes {0, 2}. The empty {2, 2} is dropped,
// {2, 4} lands on the same {0, 2} and appears once, and the result is ordered by start.
TEST(TranscriptReducerTest, FinalUncertainRangesMoveOntoTheTrimmedText) {
    const ReducerState state =
        fold({finalEvent("  hi there ", std::vector<std::vector<int64_t>>{{5, 10}, {2, 2}, {1, 4}, {2, 4}})});
    EXPECT_EQ(state.uncertainSpans, (std::vector<std::vector<int64_t>>{{0, 2}, {3, 8}}));
    EXPECT_TRUE(fold({finalEvent("hi")}).uncertainSpans.empty());

    // A second final replaces text and ranges.
    const ReducerState again = reduce(state, finalEvent("bye", std::vector<std::vector<int64_t>>{{0, 3}}));
    EXPECT_EQ(again.finalText, "bye");
    EXPECT_EQ(again.uncertainSpans, (std::vector<std::vector<int64_t>>{{0, 3}}));
}

// Late segments and fused text still enter their maps, but rendering shows only the final text, so
// the output stays equal.
TEST(TranscriptReducerTest, FinalIsStickyWhileLaterEventsAreStillFolded) {
    const ReducerState final = reduce(busyState(), finalEvent("done"));
    const ReducerState later = fold({segmentEvent(9, "late", 10.0, 11.0), fusedEvent(4, {9}, "late")}, final);
    EXPECT_TRUE(later.isFinal);
    EXPECT_EQ(later.segmentsMap.size(), 1u);
    EXPECT_EQ(later.fusedMap.size(), 1u);
    EXPECT_EQ(render(later), render(final));
}

TEST(TranscriptReducerTest, ClearedForNewConnectionKeepsOnlyTheLanguage) {
    const ReducerState final = reduce(busyState(), finalEvent("done", std::vector<std::vector<int64_t>>{{0, 4}}));
    const ReducerState cleared = final.clearedForNewConnection();
    // Comparing with a fresh state that has only the language set also proves that the maxima,
    // hasSeenEst, the final text and its ranges were reset.
    ReducerState expected;
    expected.detectedLang = "en";
    EXPECT_EQ(cleared, expected);
    EXPECT_EQ(render(cleared), (RenderedOutput{"", "", "", "en", false, nullopt}));
    EXPECT_EQ(ReducerState().clearedForNewConnection(), ReducerState());
}

// The accented letter is one code point in the first state and "e" plus a combining accent in the
// second; the bytes differ but the states are equal. A missing accent or a different end time
// still makes them unequal.
TEST(TranscriptReducerTest, StatesCompareTextsByCanonicalEquivalence) {
    const ReducerState composed = fold({previewEvent(1, "caf\u00E9", 0, 1), langEvent("fr")});
    const ReducerState decomposed = fold({previewEvent(1, "cafe\u0301", 0, 1), langEvent("fr")});
    EXPECT_EQ(composed, decomposed);
    EXPECT_NE(composed, fold({previewEvent(1, "cafe", 0, 1), langEvent("fr")}));
    EXPECT_NE(composed, fold({previewEvent(1, "caf\u00E9", 0, 1.5), langEvent("fr")}));
}

}  // namespace
}  // namespace veska
