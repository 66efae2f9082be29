/*
 * Filters, shifts, sorts and then thins the ranges, in that order. The thinning relies on the
 * sort, since it looks only at the last range it kept.
 */
#include "VeskaCore/Model/UncertainRanges.h"

#include <algorithm>
#include <array>

#include "VeskaCore/Support/Unicode.h"

namespace veska {

std::int64_t jsLeadingWhitespaceUTF16Count(std::string_view text) {
    return static_cast<std::int64_t>(unicode::ecmaScriptLeadingWhiteSpaceCount(text));
}

std::vector<std::vector<std::int64_t>> parseValidUncertainRanges(const std::vector<std::vector<std::int64_t>>& ranges,
                                                                 std::string_view rawText, std::string_view finalText) {
    if (ranges.empty()) {
        return {};
    }
    const std::int64_t lead = jsLeadingWhitespaceUTF16Count(rawText);
    const auto limit = static_cast<std::int64_t>(unicode::utf16Length(finalText));

    std::vector<std::array<std::int64_t, 2>> kept;
    kept.reserve(ranges.size());
    for (const auto& range : ranges) {
        if (range.size() < 2) {
            continue;
        }
        // Checked before shifting, so that numbers near the int64 limits from the service cannot wrap.
        if (range[0] < lead || range[1] <= range[0]) {
            continue;
        }
        // With two leading blanks, [5, 9) of the raw text becomes [3, 7). Neither subtraction can
        // go below zero, as lead <= start < end holds here.
        const std::int64_t start = range[0] - lead;
        const std::int64_t end = range[1] - lead;
        // The end is exclusive, so a range may end exactly at the text's length.
        if (end <= limit) {
            kept.push_back({start, end});
        }
    }
    std::stable_sort(kept.begin(), kept.end());

    std::vector<std::vector<std::int64_t>> result;
    result.reserve(kept.size());
    for (const auto& range : kept) {
        // Ranges that only touch both stay: of [0, 4), [2, 6) and [4, 5), the first and the last
        // are kept.
        if (result.empty() || range[0] >= result.back()[1]) {
            result.push_back({range[0], range[1]});
        }
    }
    return result;
}

}  // namespace veska
