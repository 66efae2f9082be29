/*
 * Prepares a text for Word and for the script source. The constructor rewrites line breaks while
 * recording where each input position went, moves the uncertain ranges through that map, then
 * merges and trims them. Everything is counted in UTF-16 units until AppleScriptText::fragment,
 * which walks the UTF-8 text by code point.
 */
#include "VeskaHub/Word/WordText.h"

#include <algorithm>
#include <charconv>

#include "VeskaCore/Support/Unicode.h"

namespace veska {

WordText::WordText(std::string_view final, const std::vector<std::vector<std::int64_t>>& uncertain) {
    const std::u16string units = unicode::toUtf16(final);
    const std::size_t n = units.size();
    std::u16string output;
    output.reserve(n);
    // Maps input offsets to output offsets, with one extra entry for the end. For "a", CR LF, "bc"
    // it holds 0, 1, 2, 2, 3, 4, so the range [3, 5) over "bc" becomes [2, 4).
    std::vector<std::int64_t> map(n + 1, 0);
    for (std::size_t i = 0; i < n;) {
        map[i] = static_cast<std::int64_t>(output.size());
        const char16_t unit = units[i];
        // CR LF must be taken as a pair, or it would become two paragraph marks. A lone CR passes
        // through the last branch unchanged.
        if (unit == u'\r' && i + 1 < n && units[i + 1] == u'\n') {
            output.push_back(u'\r');
            map[i + 1] = static_cast<std::int64_t>(output.size());
            i += 2;
        } else if (unit == u'\n' || unit == u'\u2028' || unit == u'\u2029') {
            output.push_back(u'\r');
            ++i;
        } else {
            output.push_back(unit);
            ++i;
        }
    }
    map[n] = static_cast<std::int64_t>(output.size());
    text = unicode::fromUtf16Lossy(output);

    // Clamping keeps the map index in range; a reversed pair stays reversed or becomes empty, and
    // merged drops it.
    auto clamp = [&](std::int64_t position) {
        return map[static_cast<std::size_t>(std::clamp<std::int64_t>(position, 0, static_cast<std::int64_t>(n)))];
    };
    std::vector<std::vector<std::int64_t>> mapped;
    for (const auto& range : uncertain) {
        if (range.size() == 2) {
            mapped.push_back({clamp(range[0]), clamp(range[1])});
        }
    }
    const auto outputLength = static_cast<std::int64_t>(output.size());
    // The last character is a whole grapheme cluster: in a text of 4 units ending in a 2-unit
    // emoji it starts at 2. An empty text leaves this at 0.
    std::int64_t lastCharacterStart = outputLength;
    if (const auto clusters = unicode::graphemeClusters(text); !clusters.empty()) {
        lastCharacterStart -= static_cast<std::int64_t>(unicode::utf16Length(clusters.back()));
    }
    // Merging comes first, while the ranges still have their full ends: in "ab cd", {0, 2} and {3,
    // 5} join to {0, 5}, which is then cut to {0, 4}.
    highlights = trimmed(merged(mapped, output), outputLength, lastCharacterStart);
}

std::int64_t WordText::length() const { return static_cast<std::int64_t>(unicode::utf16Length(text)); }

std::vector<std::vector<std::int64_t>> WordText::merged(const std::vector<std::vector<std::int64_t>>& ranges,
                                                        std::u16string_view units) {
    std::vector<std::vector<std::int64_t>> kept;
    for (const auto& range : ranges) {
        if (range.size() == 2 && range[0] < range[1]) {
            kept.push_back(range);
        }
    }
    std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a[0] < b[0]; });
    std::vector<std::vector<std::int64_t>> result;
    const auto unitCount = static_cast<std::int64_t>(units.size());
    for (auto& range : kept) {
        if (result.empty()) {
            result.push_back(range);
            continue;
        }
        auto& last = result.back();
        bool join = last[1] >= range[0];
        // Both bounds are checked before iterators are formed from them, since callers may pass
        // positions outside the units.
        if (!join && last[1] >= 0 && range[0] <= unitCount) {
            join = std::all_of(units.begin() + last[1], units.begin() + range[0], [](char16_t u) { return u == u' '; });
        }
        if (join) {
            // The maximum matters for nested ranges: {0, 10} followed by {2, 4} must keep its end
            // at 10.
            last[1] = std::max(last[1], range[1]);
        } else {
            result.push_back(range);
        }
    }
    return result;
}

std::vector<std::vector<std::int64_t>> WordText::trimmed(const std::vector<std::vector<std::int64_t>>& ranges,
                                                         std::int64_t length, std::int64_t lastCharacterStart) {
    std::vector<std::vector<std::int64_t>> result;
    for (const auto& range : ranges) {
        if (range.size() != 2) {
            continue;
        }
        const std::int64_t start = std::max<std::int64_t>(range[0], 0);
        // A range lying wholly in the last character ends up with start >= end and is dropped
        // below.
        const std::int64_t end = std::min({range[1], length, lastCharacterStart});
        if (start < end) {
            result.push_back({start, end});
        }
    }
    return result;
}

std::string AppleScriptText::fragment(std::string_view text) {
    if (text.empty()) {
        return "\"\"";
    }
    std::string out = "(string id {";
    bool first = true;
    for (std::size_t offset = 0; offset < text.size();) {
        // Advancing by the decoded length yields one number per code point: "é" takes two bytes
        // but gives 233. A quotation mark becomes 34 and so can't close a literal.
        const unicode::DecodedScalar scalar = unicode::decodeScalar(text, offset);
        offset += scalar.length;
        if (!first) {
            out += ", ";
        }
        first = false;
        char digits[16];
        // A 32-bit value has at most 10 digits, so the conversion fits the buffer and the error
        // result needs no check.
        const auto [end, error] =
            std::to_chars(digits, digits + sizeof digits, static_cast<std::uint32_t>(scalar.scalar));
        out.append(digits, end);
    }
    out += "})";
    return out;
}

}  // namespace veska
