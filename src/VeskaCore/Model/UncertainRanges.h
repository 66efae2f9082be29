#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace veska {

// The service marks words it is unsure of as half-open [start, end) ranges of UTF-16 code units of its text
// exactly as sent, leading white space included. These functions move them onto the trimmed text the client
// keeps. Both are pure and never fail.

// Turns the service's ranges into two-element ranges of finalText (rawText trimmed): each shifted left by the
// ECMAScript leading white space of rawText, kept only when 0 <= start < end <= UTF-16 length of finalText,
// sorted by start then end (stably), and freed of overlaps by keeping the earlier range. Lists shorter than
// two elements are dropped; elements after the second are ignored.
std::vector<std::vector<std::int64_t>> parseValidUncertainRanges(const std::vector<std::vector<std::int64_t>>& ranges,
                                                                 std::string_view rawText, std::string_view finalText);

// UTF-16 code units of leading ECMAScript white space (WhiteSpace and LineTerminator: U+FEFF counts, U+0085
// does not); each of those characters is one unit.
std::int64_t jsLeadingWhitespaceUTF16Count(std::string_view text);

}  // namespace veska
