/*
 * Builds one length-prefixed frame, checking the size before narrowing it to 32 bits.
 */
#include "VeskaHub/Hub/NativeMessagingFrame.h"

#include <cstdint>

namespace veska {

std::optional<std::string> NativeMessagingFrame::frame(std::string_view payload) {
    if (payload.size() > maxMessageSize) {
        return std::nullopt;
    }
    const auto length = static_cast<std::uint32_t>(payload.size());
    std::string out;
    out.reserve(4 + payload.size());
    // A 300-byte payload (0x012C) gets the prefix 2C 01 00 00 on any machine.
    for (int shift = 0; shift < 32; shift += 8) {
        out.push_back(static_cast<char>((length >> shift) & 0xFF));
    }
    out.append(payload);
    return out;
}

}  // namespace veska
