/*
 * Reads reply text strictly: a field is either a complete in-range integer or no value, and sums
 * stop at the int64 limits. The fields are views into the caller's output, which must outlive
 * them.
 */
#include "VeskaHub/Word/WordReplyFields.h"

#include <charconv>
#include <limits>

#include "VeskaCore/Support/Unicode.h"

namespace veska {

std::optional<std::int64_t> WordReplyFields::decimalInteger(std::string_view field) {
    std::string_view digits = field;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty()) {
        return std::nullopt;
    }
    for (char c : digits) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
    }
    // Parsed with its sign so that the int64 minimum is in range.
    std::string text(negative ? "-" : "");
    // std::from_chars accepts a minus but no plus, so only the minus is put back: "+12" is parsed
    // as "12".
    text.append(digits);
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Digits alone can still be out of range, as in 9223372036854775808, which gives no value.
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

std::int64_t WordReplyFields::saturatingSum(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum)) {
        // A sum overflows only when both operands have the same sign, so the sign of b tells which
        // limit was crossed.
        return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    }
    return sum;
}

// Empty output gives one empty field, so callers may read index 0 unchecked.
std::vector<std::string_view> WordReplyFields::replyFields(std::string_view output) {
    const std::string_view trimmed = unicode::trimScalarsView(output, unicode::isWhitespaceOrNewline);
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    while (true) {
        const std::size_t tab = trimmed.find('\t', start);
        if (tab == std::string_view::npos) {
            fields.push_back(trimmed.substr(start));
            return fields;
        }
        fields.push_back(trimmed.substr(start, tab - start));
        start = tab + 1;
    }
}

}  // namespace veska
