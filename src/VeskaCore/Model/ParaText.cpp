/*
 * Decides whether paragraph text can replace the final transcript, and can also reduce its blank
 * lines to single line breaks. The first path flattens the text, compares it with the final one,
 * trims it and then fits the uncertain ranges to the trimmed form. The second builds a table of
 * old to new positions while rewriting the text, then sends each range through it.
 */
#include "VeskaCore/Model/ParaText.h"

#include <algorithm>

#include "VeskaCore/Model/UncertainRanges.h"
#include "VeskaCore/Support/Unicode.h"

namespace veska {

ParaResult ParaText::result(const ParaEvent& event, std::string_view finalRaw) {
    return result(event.text, event.uncertain, finalRaw);
}

ParaResult ParaText::result(std::string_view paraText,
                            const std::optional<std::vector<std::vector<std::int64_t>>>& uncertain,
                            std::string_view finalRaw) {
    // The comparison uses the untrimmed text, so it has to come before trimming.
    if (!matches(paraText, finalRaw)) {
        return ParaResult::missed(ParaMiss::mismatch);
    }
    std::string trimmed = unicode::trimmedText(paraText);
    // Text made of blanks alone can match a final text that is equally blank, so it is turned away
    // here.
    if (trimmed.empty()) {
        return ParaResult::missed(ParaMiss::mismatch);
    }
    // The ranges refer to the paragraph event's own untrimmed text.
    auto ranges = uncertain ? parseValidUncertainRanges(*uncertain, paraText, trimmed)
                            : std::vector<std::vector<std::int64_t>>{};
    // trimmed is moved only after the ranges have been computed from it.
    return ParaResult::paragraphs(std::move(trimmed), std::move(ranges));
}

bool ParaText::matches(std::string_view paraText, std::string_view finalRaw) {
    return unicode::canonicallyEquivalent(flatten(paraText), finalRaw);
}

std::string ParaText::flatten(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Three newlines become a blank and a newline, and four become two blanks. Working on
        // bytes is sound because in UTF-8 a newline byte never occurs inside a longer character.
        if (text[i] == '\n' && i + 1 < text.size() && text[i + 1] == '\n') {
            out += ' ';
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

ParaText::SingleBreaks ParaText::singleBreaks(std::string_view text,
                                              const std::vector<std::vector<std::int64_t>>& uncertain) {
    // The ranges count UTF-16 units, so the positions must be tracked in that form and not in
    // bytes.
    const std::u16string units = unicode::toUtf16(text);
    const std::size_t n = units.size();
    std::u16string out;
    out.reserve(n);
    // Where each input unit lands in the output; entry n is the output length.
    std::vector<std::int64_t> landing(n + 1);
    for (std::size_t i = 0; i < n;) {
        if (units[i] == u'\n' && i + 1 < n && units[i + 1] == u'\n') {
            landing[i] = static_cast<std::int64_t>(out.size());
            out += u'\n';
            // The second newline of a pair lands after the one written. For a, two newlines and b,
            // the landing table is 0, 1, 2, 2, 3, so the range [1, 4) becomes [1, 3).
            landing[i + 1] = static_cast<std::int64_t>(out.size());
            i += 2;
        } else {
            landing[i] = static_cast<std::int64_t>(out.size());
            out += units[i];
            ++i;
        }
    }
    landing[n] = static_cast<std::int64_t>(out.size());

    SingleBreaks result;
    result.text = unicode::fromUtf16Lossy(out);
    const auto length = static_cast<std::int64_t>(n);
    for (const auto& range : uncertain) {
        if (range.size() != 2 || range[0] >= range[1]) {
            continue;
        }
        // Clamping comes before the lookup, since it keeps the index within the table; the extra
        // entry makes the text length itself a valid end.
        const std::int64_t start = landing[static_cast<std::size_t>(std::clamp<std::int64_t>(range[0], 0, length))];
        const std::int64_t end = landing[static_cast<std::size_t>(std::clamp<std::int64_t>(range[1], 0, length))];
        // A range can vanish in the move: in the example above, [2, 3) covers only the second
        // newline and becomes [2, 2).
        if (start < end) {
            result.uncertain.push_back({start, end});
        }
    }
    return result;
}

}  // namespace veska
