#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace veska {

// Standard Base64 (RFC 4648 section 4: alphabet A–Z a–z 0–9 + /, padding "=", no line breaks). Pure.
struct Base64 {
    static std::string encode(std::string_view bytes);
    // Strict: the length a multiple of 4, padding only at the end, every other character in the alphabet.
    // Bits left over in the last character are ignored, as common decoders do. Nothing for anything else.
    static std::optional<std::string> decode(std::string_view text);
};

}  // namespace veska
