#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace veska {

// A final text converted for the word processor, with the ranges of uncertain words to highlight. Positions
// are UTF-16 code units, the word processor's character positions.
struct WordText {
    // The final text with every line break (LF, CR LF, U+2028, U+2029) turned into CR, the paragraph mark.
    std::string text;
    // [start, end) pairs in UTF-16 units of `text`: sorted, neither overlapping nor touching, never empty,
    // never reaching into the last character.
    std::vector<std::vector<std::int64_t>> highlights;

    WordText() = default;
    // `uncertain`: [start, end) pairs in UTF-16 units of `final`. Pairs of another size are dropped,
    // positions clamped, neighbours separated only by spaces merged.
    WordText(std::string_view final, const std::vector<std::vector<std::int64_t>>& uncertain);

    // UTF-16 units of `text`.
    std::int64_t length() const;

    // Keeps the pairs with start < end, sorts them stably by start, and joins overlapping ones and ones with
    // only spaces (U+0020) between them.
    static std::vector<std::vector<std::int64_t>> merged(const std::vector<std::vector<std::int64_t>>& ranges,
                                                         std::u16string_view units);
    // Clamps each pair to [0, min(length, lastCharacterStart)) and keeps the non-empty ones.
    static std::vector<std::vector<std::int64_t>> trimmed(const std::vector<std::vector<std::int64_t>>& ranges,
                                                          std::int64_t length, std::int64_t lastCharacterStart);

    friend bool operator==(const WordText&, const WordText&) = default;
};

// A word-processor character position from a UTF-16 offset: the two are the same count.
struct WordUnits {
    static constexpr std::int64_t position(std::int64_t utf16) { return utf16; }
};

// Any text as an expression of the script language, built from code points so that no character of the text
// can be read as code: "(string id {72, 105})" for "Hi", the empty string literal "" for the empty text.
struct AppleScriptText {
    static std::string fragment(std::string_view text);
};

}  // namespace veska
