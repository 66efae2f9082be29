#include "VeskaNet/WebSocket/ClientFrameEncoder.h"

#include "VeskaCore/Support/SecureRandom.h"

namespace veska {

std::string ClientFrameEncoder::encode(WebSocketOpcode opcode, std::string_view payload) {
    return encode(opcode, payload, freshMaskKey());
}

std::string ClientFrameEncoder::encode(WebSocketOpcode opcode, std::string_view payload,
                                       const WebSocketFraming::MaskKey& key) {
    std::string frame;
    frame.reserve(WebSocketFraming::maxHeaderSize + payload.size());
    WebSocketFraming::appendHeader(frame, true, opcode, payload.size(), key);
    const std::size_t payloadStart = frame.size();
    frame.append(payload);
    WebSocketFraming::applyMask(frame.data() + payloadStart, payload.size(), key);
    return frame;
}

WebSocketFraming::MaskKey ClientFrameEncoder::freshMaskKey() {
    WebSocketFraming::MaskKey key;
    SecureRandom::fill(key);
    return key;
}

}  // namespace veska
