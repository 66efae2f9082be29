#include "VeskaNet/WebSocket/ClientFrameEncoder.h"

#include <array>
#include <cstdint>
#include <cstring>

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
    // Keys come from the secure generator in batches, one kernel call per 256 keys instead of one per frame
    // (a live take masks ten frames a second); each key is still used once. Per thread, so no lock.
    struct KeyBatch {
        std::array<std::uint8_t, 1024> bytes{};
        std::size_t used = sizeof(bytes);
    };
    thread_local KeyBatch batch;
    if (batch.used + 4 > batch.bytes.size()) {
        SecureRandom::fill(batch.bytes);
        batch.used = 0;
    }
    WebSocketFraming::MaskKey key;
    std::memcpy(key.data(), batch.bytes.data() + batch.used, key.size());
    std::memset(batch.bytes.data() + batch.used, 0, key.size());
    batch.used += key.size();
    return key;
}

}  // namespace veska
