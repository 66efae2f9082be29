/*
 * Creates random UUIDs and converts between 16 bytes and their hyphenated text. Reading and
 * writing both walk the bytes in order and ask hyphenBefore() where a hyphen belongs, so the two
 * directions share one layout.
 */
#include "VeskaCore/Support/Uuid.h"

#include "VeskaCore/Support/SecureRandom.h"

namespace veska {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// Hyphens come before these byte indexes.
constexpr bool hyphenBefore(std::size_t byteIndex) {
    return byteIndex == 4 || byteIndex == 6 || byteIndex == 8 || byteIndex == 10;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

}  // namespace

Uuid Uuid::makeRandom() {
    Bytes bytes{};
    SecureRandom::fill(bytes);
    // Only the high four bits are replaced, so 0xAB becomes 0x4B and version() reads 4.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
    // Sets the top two bits to 10 and keeps the other six, so 0xFF becomes 0xBF.
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
    return Uuid(bytes);
}

std::optional<Uuid> Uuid::parse(std::string_view text) {
    // Sixteen digit pairs and four hyphens make exactly 36 characters, so this one check keeps
    // every read below within the text.
    if (text.size() != 36) {
        return std::nullopt;
    }
    Bytes bytes{};
    std::size_t position = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (hyphenBefore(i)) {
            if (text[position] != '-') {
                return std::nullopt;
            }
            ++position;
        }
        const int high = hexValue(text[position]);
        const int low = hexValue(text[position + 1]);
        // Tested before the shift, because hexValue() marks a non-digit with -1.
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        bytes[i] = static_cast<std::uint8_t>(high << 4 | low);
        position += 2;
    }
    return Uuid(bytes);
}

std::string Uuid::text() const {
    std::string out;
    out.reserve(36);
    for (std::size_t i = 0; i < bytes_.size(); ++i) {
        if (hyphenBefore(i)) {
            out.push_back('-');
        }
        out.push_back(kHexDigits[bytes_[i] >> 4]);
        out.push_back(kHexDigits[bytes_[i] & 0x0F]);
    }
    return out;
}

}  // namespace veska
