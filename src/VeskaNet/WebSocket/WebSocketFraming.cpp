/*
 * Builds frame headers and close payloads as bytes in strings, and masks payloads in place.
 * Nothing is remembered between calls, so a caller that masks one payload in pieces must pass each
 * piece's offset itself.
 */
#include "VeskaNet/WebSocket/WebSocketFraming.h"

#include <bit>
#include <cstring>

namespace veska {

void WebSocketFraming::appendHeader(std::string& out, bool fin, WebSocketOpcode opcode, std::uint64_t payloadLength,
                                    const std::optional<MaskKey>& maskKey) {
    const auto maskBit = static_cast<std::uint8_t>(maskKey ? 0x80 : 0x00);
    out.push_back(static_cast<char>((fin ? 0x80 : 0x00) | static_cast<std::uint8_t>(opcode)));
    // Lengths up to 125 fit in the 7 bits beside the mask bit; 126 and 127 there announce a 2-byte
    // or 8-byte length, high byte first. A length of 300 gives 126, 0x01, 0x2C.
    if (payloadLength < 126) {
        out.push_back(static_cast<char>(maskBit | payloadLength));
    } else if (payloadLength <= 0xFFFF) {
        out.push_back(static_cast<char>(maskBit | 126));
        out.push_back(static_cast<char>(payloadLength >> 8));
        out.push_back(static_cast<char>(payloadLength & 0xFF));
    } else {
        out.push_back(static_cast<char>(maskBit | 127));
        for (int shift = 56; shift >= 0; shift -= 8) {
            out.push_back(static_cast<char>((payloadLength >> shift) & 0xFF));
        }
    }
    if (maskKey) {
        out.append(reinterpret_cast<const char*>(maskKey->data()), maskKey->size());
    }
}

void WebSocketFraming::applyMask(char* data, std::size_t size, const MaskKey& key, std::size_t keyOffset) {
    std::size_t i = 0;
    // Word-wise XOR once the key cycle is aligned: audio frames are masked on every send.
    for (; i < size && ((i + keyOffset) & 3) != 0; ++i) {
        data[i] = static_cast<char>(data[i] ^ key[(i + keyOffset) & 3]);
    }
    // Holds the key twice, key[0] in the lowest byte. The loop above stops where the key cycle
    // restarts, so no rotation is needed: keyOffset 3 costs one single byte first.
    std::uint64_t wide = 0;
    for (int k = 0; k < 8; ++k) {
        wide |= static_cast<std::uint64_t>(key[k & 3]) << (8 * k);
    }
    // Byte order of `wide` matches memory order only on little-endian machines.
    if constexpr (std::endian::native == std::endian::little) {
        for (; i + 8 <= size; i += 8) {
            std::uint64_t chunk;
            // Copied through memcpy because data + i may not be aligned for a 64-bit access.
            std::memcpy(&chunk, data + i, 8);
            chunk ^= wide;
            std::memcpy(data + i, &chunk, 8);
        }
    }
    // Finishes the last 0 to 7 bytes, or everything left on a big-endian machine.
    for (; i < size; ++i) {
        data[i] = static_cast<char>(data[i] ^ key[(i + keyOffset) & 3]);
    }
}

std::string WebSocketFraming::closePayload(std::uint16_t code, std::string_view reason) {
    std::string payload;
    payload.reserve(2 + reason.size());
    payload.push_back(static_cast<char>(code >> 8));
    payload.push_back(static_cast<char>(code & 0xFF));
    payload.append(reason);
    return payload;
}

}  // namespace veska
