#pragma once

#include <cstddef>
#include <string_view>

namespace veska {

// Comparisons of protocol text (HTTP header names and tokens), which is ASCII whatever the locale: bytes
// outside A-Z are compared as they are.
struct AsciiText {
    static constexpr char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

    static constexpr bool equalsIgnoringCase(std::string_view a, std::string_view b) {
        if (a.size() != b.size()) {
            return false;
        }
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (lower(a[i]) != lower(b[i])) {
                return false;
            }
        }
        return true;
    }

    // Without the spaces and tabs at either end (HTTP's optional whitespace).
    static constexpr std::string_view trimmed(std::string_view text) {
        while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
            text.remove_prefix(1);
        }
        while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
            text.remove_suffix(1);
        }
        return text;
    }
};

}  // namespace veska
