/*
 * Cuts a text into plain and uncertain runs for display, and carries the uncertain ranges across
 * an edit of that text. Both convert the text to UTF-16 first, because the offsets count its code
 * units. Carrying over does not check offsets against the text length, so ranges that do not fit
 * are dropped only when the runs are cut.
 */
#include "VeskaUiModel/Uncertain/UncertainText.h"

#include <algorithm>
#include <limits>
#include <string>

#include "VeskaCore/Support/Unicode.h"

namespace veska {
namespace {

std::string segmentRunText(const std::u16string& units, std::size_t begin, std::size_t end) {
    return unicode::fromUtf16Lossy(std::u16string_view(units).substr(begin, end - begin));
}

// Offsets come from stored or received data; a shift past the int64 range saturates instead of overflowing.
std::int64_t shiftedRangeOffset(std::int64_t offset, std::int64_t delta) {
    std::int64_t result = 0;
    // A sum overflows only when both operands have the same sign, so the sign of delta tells which
    // limit was passed.
    if (__builtin_add_overflow(offset, delta, &result)) {
        return delta > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    }
    return result;
}

}  // namespace

std::vector<UncertainSegment> UncertainText::segments(std::string_view text, const UncertainRangeList& ranges) {
    std::vector<UncertainSegment> out;
    if (ranges.empty()) {
        if (!text.empty()) {
            out.emplace_back(std::string(text), false);
        }
        return out;
    }
    const std::u16string units = unicode::toUtf16(text);
    const auto length = static_cast<std::int64_t>(units.size());
    std::int64_t cursor = 0;
    for (const std::vector<std::int64_t>& range : ranges) {
        if (range.size() < 2) {
            continue;
        }
        const std::int64_t start = range[0];
        const std::int64_t end = range[1];
        // Past this test 0 <= cursor <= start < end <= length holds, so the casts to size_t never
        // see a negative value. With ranges {4, 6} and {0, 2}, the second is skipped because
        // cursor is already 6.
        if (start < cursor || start >= end || end > length) {
            continue;
        }
        if (start > cursor) {
            out.emplace_back(segmentRunText(units, static_cast<std::size_t>(cursor), static_cast<std::size_t>(start)),
                             false);
        }
        out.emplace_back(segmentRunText(units, static_cast<std::size_t>(start), static_cast<std::size_t>(end)), true);
        cursor = end;
    }
    if (cursor < length) {
        out.emplace_back(segmentRunText(units, static_cast<std::size_t>(cursor), units.size()), false);
    }
    return out;
}

UncertainRangeList UncertainText::afterEdit(std::string_view oldText, std::string_view newText,
                                            const UncertainRangeList& ranges) {
    const std::u16string oldUnits = unicode::toUtf16(oldText);
    const std::u16string newUnits = unicode::toUtf16(newText);
    const std::size_t oldLength = oldUnits.size();
    const std::size_t newLength = newUnits.size();

    std::size_t prefix = 0;
    while (prefix < oldLength && prefix < newLength && oldUnits[prefix] == newUnits[prefix]) {
        ++prefix;
    }
    std::size_t suffix = 0;
    if (prefix != oldLength && newLength > prefix) {
        // The limit keeps the suffix from reusing units the prefix has matched. For "aab" to "ab"
        // the prefix is 1 and the limit 1, so the edit is old unit 1; without it the suffix would
        // reach 2.
        const std::size_t limit = std::min(oldLength - prefix, newLength - prefix);
        while (suffix < limit && oldUnits[oldLength - 1 - suffix] == newUnits[newLength - 1 - suffix]) {
            ++suffix;
        }
    }
    const std::size_t changedEnd = oldLength - suffix;
    // An insertion also has prefix == changedEnd, so the lengths must match too before the texts
    // count as equal.
    if (prefix == changedEnd && oldLength == newLength) {
        return ranges;
    }

    const auto p = static_cast<std::int64_t>(prefix);
    const auto q = static_cast<std::int64_t>(changedEnd);
    const std::int64_t delta = static_cast<std::int64_t>(newLength) - static_cast<std::int64_t>(oldLength);
    const bool pureInsertion = p == q;
    UncertainRangeList out;
    for (const std::vector<std::int64_t>& range : ranges) {
        if (range.size() < 2) {
            continue;
        }
        const std::int64_t start = range[0];
        const std::int64_t end = range[1];
        // An insertion right at a range's end may extend the word, so "ab" to "abc" drops {0, 2}.
        // One at its start only moves it: "ab" to "xab" gives {1, 3}.
        const bool reachesEdit = pureInsertion ? end >= p : end > p;
        if (!reachesEdit) {
            out.push_back({start, end});
        } else if (start >= q) {
            out.push_back({shiftedRangeOffset(start, delta), shiftedRangeOffset(end, delta)});
        }
    }
    return out;
}

}  // namespace veska
