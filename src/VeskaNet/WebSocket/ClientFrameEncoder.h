#pragma once

#include <string>
#include <string_view>

#include "VeskaNet/WebSocket/WebSocketFraming.h"

namespace veska {

// Writes the frames a WebSocket client sends: FIN set, RSV clear, masked (RFC 6455 §5.3).
struct ClientFrameEncoder {
    // Masks with a fresh key from the secure generator, so no two frames share a key.
    static std::string encode(WebSocketOpcode opcode, std::string_view payload);

    // Masks with the given key; for tests and for callers that draw keys themselves.
    static std::string encode(WebSocketOpcode opcode, std::string_view payload, const WebSocketFraming::MaskKey& key);

    static WebSocketFraming::MaskKey freshMaskKey();
};

}  // namespace veska
