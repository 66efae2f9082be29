/*
 * Folds one service event at a time into the transcript state and turns that state into text.
 * Segments and fused transcripts overwrite their map entry by key, push the coverage marks forward
 * and then have the previews trimmed again, since trimming depends on both. Previews pass an
 * admission test against the same marks before they are stored. The final event empties the three
 * layers, and from then on rendering ignores them.
 */
#include "VeskaCore/Reducer/TranscriptReducer.h"

#include <algorithm>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>

#include "VeskaCore/Model/UncertainRanges.h"
#include "VeskaCore/Reducer/PreviewTrimmer.h"
#include "VeskaCore/Support/Unicode.h"

namespace veska {
namespace {

constexpr double kShortWindowSeconds = PreviewTrimmer::kShortWindowSeconds;
constexpr double kMinClippedSpanSeconds = PreviewTrimmer::kMinClippedSpanSeconds;
constexpr double kSegmentTakeoverSeconds = PreviewTrimmer::kSegmentTakeoverSeconds;

// The service sends 0 or a negative number where it has no estimate.
std::optional<double> positiveEstimate(const std::optional<double>& estimate) {
    if (estimate && *estimate > 0) {
        return estimate;
    }
    return std::nullopt;
}

void reduceAck(ReducerState& state, const AckEvent& event) {
    // The announced list is just a first guess: it fills an empty language, while a language
    // carried by other events overwrites what is there.
    if (event.langs && !event.langs->empty() && !state.detectedLang) {
        state.detectedLang = event.langs->front();
    }
}

void reduceSegment(ReducerState& state, const SegmentEvent& event) {
    const std::optional<double> estT1 = positiveEstimate(event.estT1);
    if (estT1) {
        state.hasSeenEst = true;
    }
    if (event.lang) {
        state.detectedLang = event.lang;
    }
    // A segment sent again under the same index replaces the earlier one whole, including its
    // estimates and language.
    state.segmentsMap[event.idx] = ReducerState::SegmentEntry{
        event.idx, event.text, event.t0, event.t1, positiveEstimate(event.estT0), estT1, event.lang};

    // The estimate takes precedence over t1. With an end of 4.0 the sweep below drops a preview
    // starting at 3.5, since 3.5 + 0.5 <= 4.0, and keeps one starting at 3.6.
    const double end = estT1 ? *estT1 : event.t1;
    state.maxSegmentT1 = std::max(state.maxSegmentT1, end);
    // This segment's own end decides, not the maximum: a re-sent earlier segment must not sweep away
    // previews of later audio.
    std::erase_if(state.previewsMap,
                  [end](const auto& item) { return item.second.t0 + kSegmentTakeoverSeconds <= end; });
    PreviewTrimmer::recomputeTrimmedPreviews(state);
}

void reduceFused(ReducerState& state, const FusedEvent& event) {
    const std::optional<double> estT1 = positiveEstimate(event.estT1);
    if (estT1) {
        state.hasSeenEst = true;
    }
    if (event.lang) {
        state.detectedLang = event.lang;
    }
    state.fusedMap[event.callIndex] =
        ReducerState::FusedEntry{event.callIndex, event.segmentIds, event.text, estT1, event.lang};

    // Stays negative until a named segment with an estimate turns up, which the tests for > 0
    // below rely on.
    double segmentEstimate = -1.0;
    double segmentEnd = 0.0;
    for (const uint32_t id : event.segmentIds) {
        const auto found = state.segmentsMap.find(id);
        if (found == state.segmentsMap.end()) {
            // The end of a segment that is not in the map is unknown, so the furthest segment end
            // seen so far stands in for it.
            segmentEnd = std::max(segmentEnd, state.maxSegmentT1);
            continue;
        }
        const ReducerState::SegmentEntry& segment = found->second;
        if (segment.estT1 && *segment.estT1 > 0) {
            segmentEstimate = std::max(segmentEstimate, *segment.estT1);
        }
        segmentEnd = std::max(segmentEnd, segment.t1);
    }
    double candidate = 0;
    if (estT1) {
        // The smaller value wins, so a fused transcript does not claim audio past its own
        // segments: 5.0 against a segment estimate of 4.2 gives 4.2.
        candidate = segmentEstimate > 0 ? std::min(*estT1, segmentEstimate) : *estT1;
    } else if (segmentEstimate > 0) {
        candidate = segmentEstimate;
        state.hasSeenEst = true;
    } else {
        // Without estimates the plain segment ends count. An event naming no segments yields 0,
        // which leaves the maximum below unchanged.
        candidate = segmentEnd;
    }
    state.maxFusedCoverage = std::max(state.maxFusedCoverage, candidate);
    PreviewTrimmer::recomputeTrimmedPreviews(state);
}

// Whether a long preview window still shows enough audio that nothing else covers.
bool longWindowUsable(const ReducerState& state, const PreviewEvent& event) {
    const double covered = PreviewTrimmer::coveredEnd(state);
    // Unlike the trimmer, admission looks at every later window, not only the first one.
    double nextStart = event.t1;
    // Starting above the event's own window number keeps an earlier version of the same window
    // from limiting it. Windows without text claim no audio and are passed over.
    for (auto it = state.previewsMap.upper_bound(event.win); it != state.previewsMap.end(); ++it) {
        if (!it->second.rawText.empty()) {
            nextStart = std::min(nextStart, it->second.t0);
        }
    }
    // Example: a window from 2.0 to 6.0 with audio covered to 5.0 and the next window starting at
    // 5.2 keeps 5.0 to 5.2. That is 0.2 seconds of a cut window, below the minimum of 0.3, so it
    // is refused.
    const double spanStart = std::max(event.t0, covered);
    const double spanEnd = std::min(nextStart, event.t1);
    if (spanStart >= spanEnd) {
        return false;
    }
    const bool clipped = nextStart < event.t1 || covered > event.t0;
    return !(clipped && spanEnd - spanStart < kMinClippedSpanSeconds);
}

void reducePreview(ReducerState& state, const PreviewEvent& event) {
    std::string text = unicode::trimmedText(event.text);
    // Taken before the admission test, so even a refused preview updates the language.
    if (event.lang) {
        state.detectedLang = event.lang;
    }
    // Until an estimate has arrived, previews are stored without this test.
    if (state.hasSeenEst) {
        // A short window is measured against segment ends alone: one starting at 3.0 is refused
        // once they reach 3.5. Longer windows may be partly covered and still be worth showing.
        const bool usable = event.t1 - event.t0 < kShortWindowSeconds
                                ? state.maxSegmentT1 < event.t0 + kSegmentTakeoverSeconds
                                : longWindowUsable(state, event);
        // Returning here leaves an entry already stored for this window as it was.
        if (!usable) {
            return;
        }
    }
    // The raw text is kept beside the trimmed one because each later recomputation starts from it
    // again.
    state.previewsMap[event.win] =
        ReducerState::PreviewEntry{event.win, text, text, event.t0, event.t1, event.sealed, event.lang};
    PreviewTrimmer::recomputeTrimmedPreviews(state);
}

void reduceFinal(ReducerState& state, const FinalEvent& event) {
    std::string text = unicode::trimmedText(event.text);
    state.isFinal = true;
    state.fusedMap.clear();
    state.segmentsMap.clear();
    state.previewsMap.clear();
    if (text.empty()) {
        state.uncertainSpans.clear();
    } else {
        // Both texts are needed: the ranges arrive with the untrimmed text, but the stored spans
        // must index the trimmed one.
        state.uncertainSpans = parseValidUncertainRanges(
            event.uncertain ? *event.uncertain : std::vector<std::vector<int64_t>>{}, event.text, text);
    }
    // Moved only after the spans are worked out, as that step still reads it. An empty text is
    // stored as well, so a final state has a value here.
    state.finalText = std::move(text);
    if (event.lang) {
        state.detectedLang = event.lang;
    }
}

}  // namespace

ReducerState reduce(ReducerState state, const ServerEvent& event) {
    std::visit(
        [&state](const auto& payload) {
            using Payload = std::decay_t<decltype(payload)>;
            // Chosen at compile time per payload type, so a new event kind compiles without a
            // branch and is silently ignored until one is added.
            if constexpr (std::is_same_v<Payload, AckEvent>) {
                reduceAck(state, payload);
            } else if constexpr (std::is_same_v<Payload, LangEvent>) {
                state.detectedLang = payload.lang;
            } else if constexpr (std::is_same_v<Payload, SegmentEvent>) {
                reduceSegment(state, payload);
            } else if constexpr (std::is_same_v<Payload, FusedEvent>) {
                reduceFused(state, payload);
            } else if constexpr (std::is_same_v<Payload, PreviewEvent>) {
                reducePreview(state, payload);
            } else if constexpr (std::is_same_v<Payload, FinalEvent>) {
                reduceFinal(state, payload);
            }
            // Every other kind leaves the transcript as it is.
        },
        event.payload);
    return state;
}

RenderedOutput render(const ReducerState& state) {
    RenderedOutput output;
    output.lang = state.detectedLang;
    // Checked first because events folded after the final one can fill the layers again.
    if (state.isFinal) {
        output.isFinal = true;
        output.finalText = state.finalText;
        return output;
    }
    output.committedText = PreviewTrimmer::renderCommitted(state);
    output.tentativeText = PreviewTrimmer::renderTentative(state);
    for (const auto& [win, entry] : state.previewsMap) {
        // Trimming can leave a preview with nothing to show. Skipping it before the separator is
        // added avoids double blanks.
        const std::string_view piece = unicode::trimmedTextView(entry.trimmedText);
        if (piece.empty()) {
            continue;
        }
        if (!output.previewText.empty()) {
            output.previewText += ' ';
        }
        output.previewText += piece;
    }
    return output;
}

}  // namespace veska
