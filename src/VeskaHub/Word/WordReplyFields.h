#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace veska {

// How the Word scripts' replies are cut into fields and read. Pure.
struct WordReplyFields {
    // An optional "+" or "-" and one or more ASCII digits, nothing else, within the signed 64-bit range.
    static std::optional<std::int64_t> decimalInteger(std::string_view field);
    // Standard output with white space and line breaks trimmed from both ends, split at tabs (empty fields
    // kept).
    static std::vector<std::string_view> replyFields(std::string_view output);
    // a + b, held at the int64 limits: positions come from the word processor and must not wrap.
    static std::int64_t saturatingSum(std::int64_t a, std::int64_t b);
};

}  // namespace veska
