#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "VeskaNet/WebSocket/WebSocketOpcode.h"

namespace veska {

// Byte-level primitives of RFC 6455 framing, shared by every codec of the project (client and server side).
struct WebSocketFraming {
    using MaskKey = std::array<std::uint8_t, 4>;

    // Largest frame header: 2 bytes, 8 bytes of extended length, 4 bytes of masking key.
    static constexpr std::size_t maxHeaderSize = 14;
    static constexpr std::size_t maxControlPayload = 125;

    // Appends a header with FIN set as given, RSV bits clear and the shortest length encoding.
    static void appendHeader(std::string& out, bool fin, WebSocketOpcode opcode, std::uint64_t payloadLength,
                             const std::optional<MaskKey>& maskKey);

    // XORs bytes with the key, starting at `keyOffset` within the 4-byte key cycle; masking and unmasking
    // are the same operation.
    static void applyMask(char* data, std::size_t size, const MaskKey& key, std::size_t keyOffset = 0);

    // The payload of a close frame: the code, most significant byte first, then the reason's bytes.
    static std::string closePayload(std::uint16_t code, std::string_view reason);
};

}  // namespace veska
