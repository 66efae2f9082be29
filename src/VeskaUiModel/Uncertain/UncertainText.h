#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "VeskaUiModel/Uncertain/UncertainSegment.h"

namespace veska {

// Uncertain-word ranges as the service and the stored log carry them: [start, end) pairs of UTF-16 code-unit
// offsets. An inner list with fewer than two elements is no range; elements after the second are ignored.
using UncertainRangeList = std::vector<std::vector<std::int64_t>>;

// Pure functions over a text and its uncertain ranges; thread-safe, never fail, any input accepted.
struct UncertainText {
    // Alternating plain and uncertain runs of `text`. Ranges are used in the order given, each only when it
    // starts at or after the end of the previous used range, is not empty and ends within the text; any
    // other range is skipped. A run whose boundary cuts a surrogate pair shows U+FFFD for the cut half.
    // Plain runs are never empty and never adjacent; two touching ranges give two adjacent uncertain runs.
    static std::vector<UncertainSegment> segments(std::string_view text, const UncertainRangeList& ranges);

    // The ranges of `oldText` carried over to `newText` after one contiguous edit (found as the longest
    // common prefix and suffix): ranges before the edit stay, ranges after it move by the length change, and
    // ranges touching it are dropped. Equal texts return the ranges unchanged, malformed ones included.
    static UncertainRangeList afterEdit(std::string_view oldText, std::string_view newText,
                                        const UncertainRangeList& ranges);
};

}  // namespace veska
