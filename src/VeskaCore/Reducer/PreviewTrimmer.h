#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "VeskaCore/Reducer/ReducerState.h"

namespace veska {

// Renders the committed and tentative layers and keeps the preview layer from repeating them: each preview
// window is cut down to the words of audio that no segment or fused transcript covers yet, and words at the
// start of a preview that repeat the text shown before it are removed.
//
// Stateless and pure; safe on any thread. The routines that take a state by reference rewrite nothing but
// its previewsMap (trimmedText of entries, and removal of entries; rawText is never touched).
struct PreviewTrimmer {
    // A window shorter than this is a short window: it is only ever dropped whole, never cut.
    static constexpr double kShortWindowSeconds = 2.0;
    // A cut window must keep at least this much audio.
    static constexpr double kMinClippedSpanSeconds = 0.3;
    // A segment reaching this far past a preview's start has taken over the preview's audio.
    static constexpr double kSegmentTakeoverSeconds = 0.5;

    struct LcsResult {
        int64_t length = 0;
        int64_t lastMatchedWIndex = -1;
        int64_t lastMatchedTIndex = -1;

        friend bool operator==(const LcsResult&, const LcsResult&) = default;
    };

    // Texts of the fused entries in ascending call index, trimmed, empty ones left out, joined by one blank.
    static std::string renderCommitted(const ReducerState& state);
    // Texts of the segments no fused entry names, likewise; empty while no estimated time was seen and a
    // preview shows text, because the preview then stands for the same audio.
    static std::string renderTentative(const ReducerState& state);

    // Root-locale lower-cased, stripped of leading and trailing characters that are neither letters nor
    // numbers, then of everything inside but letters, numbers and U+0027.
    static std::string normalizeWord(std::string_view word);
    // The normalized words of a text, empty results dropped.
    static std::vector<std::string> normalizeWords(std::string_view text);

    // A longest common subsequence of two word lists (canonical equivalence), with the positions of the last
    // matched pair of the alignment found; (0, -1, -1) when nothing matches.
    static LcsResult computeLCS(const std::vector<std::string>& w, const std::vector<std::string>& t);

    // Recomputes every preview's trimmedText from its rawText and the audio the other layers cover, then
    // runs applyBoundaryOverlapRemoval.
    static void recomputeTrimmedPreviews(ReducerState& state);
    // Removes from the start of each preview up to six words that repeat the end of the text before it.
    static void applyBoundaryOverlapRemoval(ReducerState& state);

    // How far the audio is covered by fused transcripts and by the estimated ends of segments not yet fused.
    static double coveredEnd(const ReducerState& state);

    // The text split at every character whose first scalar has the White_Space property; empty pieces
    // dropped. Views into text.
    static std::vector<std::string_view> words(std::string_view text);
};

}  // namespace veska
