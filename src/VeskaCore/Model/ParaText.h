#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "VeskaCore/Model/ParaEvent.h"
#include "VeskaCore/Model/ParaResult.h"

namespace veska {

// Paragraph text: the final transcript broken into paragraphs by blank lines ("\n\n"). Pure functions.
struct ParaText {
    struct SingleBreaks {
        std::string text;
        std::vector<std::vector<std::int64_t>> uncertain;
        friend bool operator==(const SingleBreaks&, const SingleBreaks&) = default;
    };

    // Whether paragraph text may stand in for the final text: it must flatten to finalRaw, the final event's
    // text as it arrived (empty when there was none), and not be empty once trimmed. The uncertain ranges refer
    // to the untrimmed paragraph text and come back moved onto the trimmed one.
    // The event's breaks are not used.
    static ParaResult result(const ParaEvent& event, std::string_view finalRaw);
    static ParaResult result(std::string_view paraText,
                             const std::optional<std::vector<std::vector<std::int64_t>>>& uncertain,
                             std::string_view finalRaw);

    // Flattened paragraph text equals finalRaw by canonical equivalence; neither side is trimmed.
    static bool matches(std::string_view paraText, std::string_view finalRaw);
    // Every "\n\n", found left to right without overlaps, replaced by one blank.
    static std::string flatten(std::string_view text);

    // Every "\n\n", found left to right, becomes one "\n"; ranges in UTF-16 units move with the text. A range
    // that is not a pair, is empty or reversed, or becomes empty is dropped; ends are clamped to the text.
    static SingleBreaks singleBreaks(std::string_view text, const std::vector<std::vector<std::int64_t>>& uncertain);
};

}  // namespace veska
