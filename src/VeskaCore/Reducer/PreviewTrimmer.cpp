/*
 * Keeps the previews from repeating speech that fused entries and segments already cover.
 * recomputeTrimmedPreviews first derives each trimmedText from rawText by comparing times, then
 * strips words that repeat the end of the text before them, and erases previews left with nothing.
 * The render functions join the two other layers: committed text from fused entries, and tentative
 * text from segments that no fused entry names. renderTentative reads trimmedText, so the previews
 * have to be recomputed before it is called. The sorted fused ids are collected once per pass and
 * handed down to the helpers.
 */
#include "VeskaCore/Reducer/PreviewTrimmer.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>

#include "VeskaCore/Support/Unicode.h"

namespace veska {
namespace {

// Every boundary-overlap search looks at most this many words back.
constexpr std::size_t kMaxRepeatWords = 6;
// Previews that overlap their predecessor by no more than this are not searched for repeats.
constexpr double kOverlapToleranceSeconds = 0.05;

// The comparison is strict: a window of exactly kShortWindowSeconds is not short.
bool isShortWindow(const ReducerState::PreviewEntry& entry) {
    return entry.t1 - entry.t0 < PreviewTrimmer::kShortWindowSeconds;
}

// True for an empty map as well, which is why the callers test for emptiness separately.
bool allShortWindows(const ReducerState& state) {
    return std::all_of(state.previewsMap.begin(), state.previewsMap.end(),
                       [](const auto& item) { return isShortWindow(item.second); });
}

// Every segment index that some fused entry names, sorted and without repeats. Fused entries usually name
// ascending segments, so the sort is mostly skipped.
std::vector<uint32_t> fusedIds(const ReducerState& state) {
    std::vector<uint32_t> ids;
    for (const auto& [callIndex, entry] : state.fusedMap) {
        ids.insert(ids.end(), entry.segmentIds.begin(), entry.segmentIds.end());
    }
    if (!std::is_sorted(ids.begin(), ids.end())) {
        std::sort(ids.begin(), ids.end());
    }
    // unique removes only neighbouring repeats, so it needs the sorted order established above.
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

// Calls visit(segment) for every segment that no fused entry names, in ascending index: one merge walk over
// the segment map and the sorted fused ids.
template <class Visit>
void forEachUnfusedSegment(const ReducerState& state, const std::vector<uint32_t>& sortedFusedIds, Visit visit) {
    auto id = sortedFusedIds.begin();
    for (const auto& [idx, segment] : state.segmentsMap) {
        // Also steps over fused ids that have no segment in the map, so they cannot hold up the
        // walk.
        while (id != sortedFusedIds.end() && *id < idx) {
            ++id;
        }
        if (id == sortedFusedIds.end() || *id != idx) {
            visit(segment);
        }
    }
}

// The time up to which the other layers already cover the audio. Segments without a positive
// estimate do not count: with fused coverage 4.0 and unfused estimates 5.5 and none, the result is
// 5.5.
double coveredEndWith(const ReducerState& state, const std::vector<uint32_t>& sortedFusedIds) {
    double largestEstimate = 0;
    forEachUnfusedSegment(state, sortedFusedIds, [&](const ReducerState::SegmentEntry& segment) {
        if (segment.estT1 && *segment.estT1 > 0) {
            largestEstimate = std::max(largestEstimate, *segment.estT1);
        }
    });
    return std::max(state.maxFusedCoverage, largestEstimate);
}

void applyBoundaryOverlapRemovalWith(ReducerState& state, const std::vector<uint32_t>& sortedFusedIds);

bool wordsEqual(std::string_view a, std::string_view b) { return unicode::canonicallyEquivalent(a, b); }

template <class Texts>
std::string joinWithBlank(const Texts& texts) {
    std::string joined;
    for (const auto& text : texts) {
        if (!joined.empty()) {
            joined += ' ';
        }
        joined += text;
    }
    return joined;
}

// Appends text trimmed to joined, with one blank before it when both are non-empty.
void appendTrimmedPiece(std::string& joined, std::string_view text) {
    const std::string_view piece = unicode::trimmedTextView(text);
    if (piece.empty()) {
        return;
    }
    if (!joined.empty()) {
        joined += ' ';
    }
    joined += piece;
}

// Until an estimate has been seen, a single preview with visible text hides the whole tentative
// layer; afterwards both layers stand side by side. The answer depends on trimmedText, so it can
// change once previews are trimmed or erased.
bool tentativeSuppressed(const ReducerState& state) {
    if (state.hasSeenEst) {
        return false;
    }
    return std::any_of(state.previewsMap.begin(), state.previewsMap.end(),
                       [](const auto& item) { return !unicode::trimmedTextView(item.second.trimmedText).empty(); });
}

// The last `want` (or all, when fewer) words of normalizeWords(pieces joined by one blank), where pieces
// are produced newest first by nextPiece (trimmed, non-empty; nullopt when exhausted).
//
// Normalizing the whole layer on every event would cost time in proportion to the length of the take; only
// a tail is needed. Joining only a suffix of the pieces gives exactly the words of the whole join, except
// that the suffix's first word may be the tail of a longer word (a grapheme cluster can reach across the
// joining blank). So that first word is never used unless the suffix is the whole layer.
template <class NextPiece>
std::vector<std::string> normalizedTail(NextPiece nextPiece, std::size_t want) {
    std::vector<std::string_view> newestFirst;
    bool exhausted = false;
    std::size_t batch = 1;
    while (true) {
        for (std::size_t n = 0; n < batch; ++n) {
            std::optional<std::string_view> piece = nextPiece();
            if (!piece) {
                exhausted = true;
                break;
            }
            newestFirst.push_back(*piece);
        }
        // Each round joins all pieces again, so doubling the batch keeps the total work close to
        // that of the last join. For six words from many one-word pieces, the rounds hold 1, 3 and
        // 7 pieces, and the last leaves six usable words after its first is set aside.
        batch *= 2;

        std::string joined;
        for (auto it = newestFirst.rbegin(); it != newestFirst.rend(); ++it) {
            if (!joined.empty()) {
                joined += ' ';
            }
            joined += *it;
        }
        const std::vector<std::string_view> raw = PreviewTrimmer::words(joined);
        const std::size_t firstUsable = exhausted ? 0 : 1;
        std::vector<std::string> tail;  // newest first
        for (std::size_t i = raw.size(); i > firstUsable && tail.size() < want; --i) {
            std::string normalized = PreviewTrimmer::normalizeWord(raw[i - 1]);
            // Words of pure punctuation normalize to nothing and do not count towards want, so
            // more pieces may have to be fetched.
            if (!normalized.empty()) {
                tail.push_back(std::move(normalized));
            }
        }
        // When the pieces run out, the tail may be shorter than want, or empty.
        if (tail.size() >= want || exhausted) {
            std::reverse(tail.begin(), tail.end());
            return tail;
        }
    }
}

// The last (at most six) words of the context that a first preview is compared with: the normalized
// committed words followed by the normalized tentative words.
std::vector<std::string> contextTail(const ReducerState& state, const std::vector<uint32_t>& sortedFusedIds) {
    // Tentative words are gathered first because they are the newest; committed words only fill
    // the places left. Two tentative words leave room for four committed ones.
    std::vector<std::string> tentative;
    if (!tentativeSuppressed(state)) {
        // The same merge walk as forEachUnfusedSegment, newest first.
        auto it = state.segmentsMap.rbegin();
        auto id = sortedFusedIds.rbegin();
        tentative = normalizedTail(
            [&]() -> std::optional<std::string_view> {
                while (it != state.segmentsMap.rend()) {
                    const auto& [idx, segment] = *it++;
                    // Both sides run downwards here, so ids above the current index are the ones
                    // to skip.
                    while (id != sortedFusedIds.rend() && *id > idx) {
                        ++id;
                    }
                    // The text of this segment is already represented by the fused entry that
                    // names it.
                    if (id != sortedFusedIds.rend() && *id == idx) {
                        continue;
                    }
                    const std::string_view piece = unicode::trimmedTextView(segment.text);
                    if (!piece.empty()) {
                        return piece;
                    }
                }
                return std::nullopt;
            },
            kMaxRepeatWords);
    }
    if (tentative.size() >= kMaxRepeatWords) {
        return tentative;
    }
    auto it = state.fusedMap.rbegin();
    std::vector<std::string> context = normalizedTail(
        [&]() -> std::optional<std::string_view> {
            while (it != state.fusedMap.rend()) {
                const std::string_view piece = unicode::trimmedTextView((it++)->second.text);
                if (!piece.empty()) {
                    return piece;
                }
            }
            return std::nullopt;
        },
        kMaxRepeatWords - tentative.size());
    // The tentative words stay last, since the overlap search compares the start of a preview with
    // the end of this list.
    context.insert(context.end(), std::make_move_iterator(tentative.begin()), std::make_move_iterator(tentative.end()));
    return context;
}

// A rounded drop count, halves away from zero, limited to [0, limit]. The clamp happens before the
// conversion so that no value of the service's times can make the conversion undefined.
std::size_t dropCount(double words, std::size_t limit) {
    const double rounded = std::round(words);
    // Written as a negation so that NaN, which fails every comparison, also gives 0. For other
    // values, 2.5 rounds to 3 and -0.4 drops nothing.
    if (!(rounded > 0)) {
        return 0;
    }
    if (rounded >= static_cast<double>(limit)) {
        return limit;
    }
    return static_cast<std::size_t>(rounded);
}

}  // namespace

// Splits at white space without copying: the views point into text, which has to outlive them.
// Runs of white space produce no empty words.
std::vector<std::string_view> PreviewTrimmer::words(std::string_view text) {
    std::vector<std::string_view> result;
    if (text.empty()) {
        return result;
    }
    const std::vector<std::size_t> boundaries = unicode::graphemeBoundaries(text);
    std::size_t wordStart = 0;
    bool inWord = false;
    // The boundaries include both 0 and the end of the text, one more than there are clusters, so
    // the last one starts no cluster.
    for (std::size_t i = 0; i + 1 < boundaries.size(); ++i) {
        const std::size_t begin = boundaries[i];
        // Only the first scalar of a cluster decides, so a blank that carries a combining mark
        // separates words and disappears together with its mark.
        const bool separator = unicode::isWhiteSpaceProperty(unicode::decodeScalar(text, begin).scalar);
        if (separator) {
            if (inWord) {
                result.push_back(text.substr(wordStart, begin - wordStart));
                inWord = false;
            }
        } else if (!inWord) {
            wordStart = begin;
            inWord = true;
        }
    }
    if (inWord) {
        result.push_back(text.substr(wordStart));
    }
    return result;
}

// The text follows the map's call index order, not the order of arrival, and blank entries leave
// no double blank.
std::string PreviewTrimmer::renderCommitted(const ReducerState& state) {
    std::string joined;
    for (const auto& [callIndex, entry] : state.fusedMap) {
        appendTrimmedPiece(joined, entry.text);
    }
    return joined;
}

std::string PreviewTrimmer::renderTentative(const ReducerState& state) {
    if (tentativeSuppressed(state)) {
        return {};
    }
    std::string joined;
    forEachUnfusedSegment(state, fusedIds(state), [&joined](const ReducerState::SegmentEntry& segment) {
        appendTrimmedPiece(joined, segment.text);
    });
    return joined;
}

// Reduces a word to the form used for comparison: lower case, with only letters, numbers and inner
// straight apostrophes left. "Don't," gives "don't", "well-known" gives "wellknown", and a lone
// dash gives the empty text.
std::string PreviewTrimmer::normalizeWord(std::string_view word) {
    if (word.empty()) {
        return {};
    }
    const std::string lowered = unicode::lowercasedRoot(word);
    const std::vector<std::size_t> boundaries = unicode::graphemeBoundaries(lowered);
    const std::size_t clusterCount = boundaries.size() - 1;

    auto cluster = [&](std::size_t i) {
        return std::string_view(lowered).substr(boundaries[i], boundaries[i + 1] - boundaries[i]);
    };
    auto isLetterOrNumber = [&](std::size_t i) {
        // The first scalar stands for its whole cluster, so a letter keeps the combining marks
        // that follow it.
        const char32_t first = unicode::decodeScalar(lowered, boundaries[i]).scalar;
        return unicode::isAlphabetic(first) || unicode::hasNumericType(first);
    };

    std::size_t first = 0;
    // The edges are trimmed before the inner pass because that pass keeps apostrophes; otherwise a
    // quoted 'yes' would not match a plain yes.
    while (first < clusterCount && !isLetterOrNumber(first)) {
        ++first;
    }
    std::size_t end = clusterCount;
    // Stopping at first keeps end - 1 in range when the word has no letter or number at all.
    while (end > first && !isLetterOrNumber(end - 1)) {
        --end;
    }
    std::string normalized;
    for (std::size_t i = first; i < end; ++i) {
        if (isLetterOrNumber(i) || cluster(i) == "'") {
            normalized += cluster(i);
        }
    }
    return normalized;
}

// Words that normalize to nothing are left out, so positions in the result need not match those
// from words().
std::vector<std::string> PreviewTrimmer::normalizeWords(std::string_view text) {
    std::vector<std::string> result;
    for (const std::string_view word : words(text)) {
        std::string normalized = normalizeWord(word);
        if (!normalized.empty()) {
            result.push_back(std::move(normalized));
        }
    }
    return result;
}

// Longest common subsequence by the usual table, whose row 0 and column 0 stay zero. The words are
// compared as given, without normalizing. For w = a b c and t = b c d the length is 2 and the last
// match is c, at w index 2 and t index 1. When nothing matches, a default LcsResult is returned.
PreviewTrimmer::LcsResult PreviewTrimmer::computeLCS(const std::vector<std::string>& w,
                                                     const std::vector<std::string>& t) {
    if (w.empty() || t.empty()) {
        return {};
    }
    const std::size_t n = w.size();
    const std::size_t m = t.size();
    std::vector<int64_t> table((n + 1) * (m + 1), 0);
    auto cell = [&](std::size_t i, std::size_t j) -> int64_t& { return table[i * (m + 1) + j]; };
    for (std::size_t i = 1; i <= n; ++i) {
        for (std::size_t j = 1; j <= m; ++j) {
            cell(i, j) = wordsEqual(w[i - 1], t[j - 1]) ? cell(i - 1, j - 1) + 1
                                                        : std::max(cell(i - 1, j), cell(i, j - 1));
        }
    }
    LcsResult result;
    result.length = cell(n, m);
    if (result.length == 0) {
        return {};
    }
    bool found = false;
    std::size_t i = n;
    std::size_t j = m;
    while (i > 0 && j > 0) {
        if (wordsEqual(w[i - 1], t[j - 1])) {
            // The walk runs from the end, so the first match it meets is the last one in the text.
            if (!found) {
                result.lastMatchedWIndex = static_cast<int64_t>(i - 1);
                result.lastMatchedTIndex = static_cast<int64_t>(j - 1);
                found = true;
            }
            --i;
            --j;
        } else if (cell(i - 1, j) < cell(i, j - 1)) {
            --j;
        } else {
            // A tie also lands here and gives up the word of w: for w = a b and t = b a, the
            // reported match is a, at w index 0 and t index 1, not b.
            --i;
        }
    }
    return result;
}

double PreviewTrimmer::coveredEnd(const ReducerState& state) { return coveredEndWith(state, fusedIds(state)); }

// Starts from rawText on every call, so repeated calls do not trim a preview twice. Erasing is
// final as far as this method goes: it does not bring a preview back.
void PreviewTrimmer::recomputeTrimmedPreviews(ReducerState& state) {
    // Only previewsMap changes below, so the fused ids hold for the overlap removal too.
    const std::vector<uint32_t> ids = fusedIds(state);
    auto& previews = state.previewsMap;
    if (!state.hasSeenEst) {
        // With no estimate seen, nothing is clipped by time; only the overlap removal at the end
        // can still shorten a text.
        for (auto& [win, entry] : previews) {
            entry.trimmedText = entry.rawText;
        }
    } else if (!previews.empty() && allShortWindows(state)) {
        for (auto it = previews.begin(); it != previews.end();) {
            ReducerState::PreviewEntry& entry = it->second;
            // While all windows are short, a preview is not cut by time: it stays whole until the
            // segments reach kSegmentTakeoverSeconds past its start, then goes altogether. One
            // longer window sends every preview, short ones included, to the clipping branch
            // below.
            if (state.maxSegmentT1 >= entry.t0 + kSegmentTakeoverSeconds) {
                it = previews.erase(it);
                continue;
            }
            entry.trimmedText = entry.rawText;
            ++it;
        }
    } else {
        const double covered = coveredEndWith(state, ids);
        for (auto it = previews.begin(); it != previews.end();) {
            ReducerState::PreviewEntry& entry = it->second;
            const double duration = entry.t1 - entry.t0;
            // An infinite duration (times near the limits of a double) cannot be spread over words.
            if (!(duration > 0) || !std::isfinite(duration)) {
                it = previews.erase(it);
                continue;
            }
            double nextStart = entry.t1;
            // Where windows overlap, the shared time goes to the next preview that has text; one
            // without text claims nothing.
            const auto later = std::find_if(std::next(it), previews.end(),
                                            [](const auto& item) { return !item.second.rawText.empty(); });
            if (later != previews.end()) {
                nextStart = std::min(later->second.t0, entry.t1);
            }
            const double spanStart = std::max(entry.t0, covered);
            const double spanEnd = std::min(nextStart, entry.t1);
            // The minimum span applies only to clipped windows, so an untouched one stays however
            // short it is.
            const bool clipped = nextStart < entry.t1 || covered > entry.t0;
            if (spanStart >= spanEnd || (clipped && spanEnd - spanStart < kMinClippedSpanSeconds)) {
                it = previews.erase(it);
                continue;
            }
            const std::vector<std::string_view> all = words(entry.rawText);
            const std::size_t count = all.size();
            const double wordCount = static_cast<double>(count);
            // With the front clipped, less than one word's share of the window is not worth
            // showing: 1 second left of 10, with 5 words, is half a word.
            if (count == 0 || (spanStart > entry.t0 && (spanEnd - spanStart) / duration * wordCount < 1)) {
                it = previews.erase(it);
                continue;
            }
            // Words are taken to be spread evenly over the window.
            const std::size_t frontDrop = dropCount((spanStart - entry.t0) * wordCount / duration, count);
            // For 20 words over 0 to 10 seconds, covered up to 2.6 and followed by a preview at 9,
            // the front loses round(5.2) = 5 words and the back 2, leaving 13. Limiting the back
            // to count - frontDrop keeps the two cuts from crossing.
            const std::size_t backDrop = dropCount((entry.t1 - spanEnd) * wordCount / duration, count - frontDrop);
            if (frontDrop + backDrop >= count) {
                it = previews.erase(it);
                continue;
            }
            entry.trimmedText =
                joinWithBlank(std::vector<std::string_view>(all.begin() + static_cast<std::ptrdiff_t>(frontDrop),
                                                            all.end() - static_cast<std::ptrdiff_t>(backDrop)));
            ++it;
        }
    }
    // Comes last because it compares the texts as already clipped by time.
    applyBoundaryOverlapRemovalWith(state, ids);
}

// Runs the overlap removal alone, on the trimmedText already stored. The early test repeats the
// one inside the shared pass, to spare collecting the fused ids for nothing.
void PreviewTrimmer::applyBoundaryOverlapRemoval(ReducerState& state) {
    if (state.previewsMap.empty() || allShortWindows(state)) {
        return;
    }
    applyBoundaryOverlapRemovalWith(state, fusedIds(state));
}

namespace {

void applyBoundaryOverlapRemovalWith(ReducerState& state, const std::vector<uint32_t>& sortedFusedIds) {
    auto& previews = state.previewsMap;
    if (previews.empty() || allShortWindows(state)) {
        return;
    }
    std::vector<std::string> context = contextTail(state, sortedFusedIds);
    // Taken before any erasure: if this preview goes, the next one does not inherit its role, and
    // with previousT1 still empty it is not searched.
    const uint32_t lowestWin = previews.begin()->first;
    std::optional<double> previousT1;

    for (auto it = previews.begin(); it != previews.end();) {
        ReducerState::PreviewEntry& entry = it->second;
        std::vector<std::string_view> entryWords = PreviewTrimmer::words(entry.trimmedText);
        if (entryWords.empty()) {
            it = previews.erase(it);
            continue;
        }
        bool search = false;
        if (it->first == lowestWin) {
            // Once estimates exist, only fused coverage reaching past the preview's start calls
            // for a search; unfused segments do not.
            search = !state.hasSeenEst || (state.maxFusedCoverage > 0 && state.maxFusedCoverage > entry.t0);
        } else {
            // Compares the full windows, not the clipped ones. After a preview ending at 6.0, one
            // starting at 5.97 is not searched, but one starting at 5.9 is.
            search = previousT1 && *previousT1 - kOverlapToleranceSeconds > entry.t0;
        }
        search = search && !context.empty();

        // Keeps an entry for every word, even an empty one, so that its indexes match those of
        // entryWords; the two are always cut together.
        std::vector<std::string> normalized;
        normalized.reserve(entryWords.size());
        for (const std::string_view word : entryWords) {
            normalized.push_back(PreviewTrimmer::normalizeWord(word));
        }
        if (search) {
            // Tries the longest repeat first, so that a shorter match cannot leave part of it
            // behind. With a context ending in "going to the" and a preview "To the store", three
            // words do not match but two do, and "store" remains. Both lists are non-empty here,
            // so k starts at 1 or more and the unsigned countdown ends at 0.
            for (std::size_t k = std::min({kMaxRepeatWords, entryWords.size(), context.size()}); k >= 1; --k) {
                const std::size_t contextStart = context.size() - k;
                bool repeat = true;
                for (std::size_t i = 0; i < k && repeat; ++i) {
                    repeat = wordsEqual(normalized[i], context[contextStart + i]);
                }
                if (repeat) {
                    entryWords.erase(entryWords.begin(), entryWords.begin() + static_cast<std::ptrdiff_t>(k));
                    normalized.erase(normalized.begin(), normalized.begin() + static_cast<std::ptrdiff_t>(k));
                    break;
                }
            }
        }
        // A preview made up only of repeated words disappears, and the next one is compared with
        // the last survivor instead.
        if (entryWords.empty()) {
            it = previews.erase(it);
            continue;
        }
        entry.trimmedText = joinWithBlank(entryWords);
        // Replaces the context and does not extend it: the next preview is compared with the words
        // left in this one only, even if that is a single word.
        context = std::move(normalized);
        previousT1 = entry.t1;
        ++it;
    }
}

}  // namespace
}  // namespace veska
