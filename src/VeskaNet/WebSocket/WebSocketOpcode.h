#pragma once

#include <cstdint>

namespace veska {

// Frame opcodes of RFC 6455 §5.2. Values 3-7 and 11-15 are reserved and arrive only as raw numbers.
enum class WebSocketOpcode : std::uint8_t {
    continuation = 0x0,
    text = 0x1,
    binary = 0x2,
    close = 0x8,
    ping = 0x9,
    pong = 0xA,
};

inline bool isControlOpcode(std::uint8_t opcode) { return (opcode & 0x8) != 0; }

}  // namespace veska
