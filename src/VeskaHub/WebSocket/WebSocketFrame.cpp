/*
 * Builds WebSocket frames as byte strings ready to write. The text, pong and close encoders
 * prepare or check a payload and hand it to the server encoder, which adds the header. The client
 * encoder shares only the length writer and adds masking. Limits are enforced in the specific
 * encoders, not in the two general ones.
 */
#include "VeskaHub/WebSocket/WebSocketFrame.h"

#include "VeskaCore/Support/Unicode.h"

namespace veska {
namespace websocket_frame_detail {

// Writes the second header byte and any extended length, most significant byte first. maskBit is
// 0x80 or 0 and shares the byte with the 7-bit length. Unmasked, 125 gives 7D, 126 gives 7E 00 7E,
// and 65536 gives 7F followed by eight bytes.
void appendLength(std::string& out, std::uint8_t maskBit, std::uint64_t length) {
    if (length <= 125) {
        out.push_back(static_cast<char>(maskBit | length));
    } else if (length <= 0xFFFF) {
        out.push_back(static_cast<char>(maskBit | 126));
        out.push_back(static_cast<char>(length >> 8));
        out.push_back(static_cast<char>(length & 0xFF));
    } else {
        out.push_back(static_cast<char>(maskBit | 127));
        for (int shift = 56; shift >= 0; shift -= 8) {
            out.push_back(static_cast<char>((length >> shift) & 0xFF));
        }
    }
}

}  // namespace websocket_frame_detail

std::string WebSocketFrame::encodeServerFrame(std::uint8_t opcode, std::string_view payload) {
    std::string out;
    // The longest unmasked header is 10 bytes: two fixed and eight of extended length.
    out.reserve(10 + payload.size());
    out.push_back(static_cast<char>(0x80 | (opcode & 0x0F)));
    websocket_frame_detail::appendLength(out, 0, payload.size());
    out.append(payload);
    return out;
}

Result<std::string, WebSocketFrame::TextError> WebSocketFrame::encodeText(std::string_view utf8) {
    // The size is tested first, so an oversized message is refused without scanning its text.
    if (utf8.size() > maxMessageSize) {
        return fail(TextError::tooLarge);
    }
    if (!unicode::isValidUtf8(utf8)) {
        return fail(TextError::invalidUtf8);
    }
    return encodeServerFrame(1, utf8);
}

std::string WebSocketFrame::encodePong(std::string_view payload) {
    // Control frames may carry at most 125 bytes; the cut keeps the length in its one-byte form.
    return encodeServerFrame(10, payload.substr(0, 125));
}

std::string WebSocketFrame::encodeClose(std::uint16_t code, std::optional<std::string_view> reason) {
    std::string payload;
    payload.push_back(static_cast<char>(code >> 8));
    payload.push_back(static_cast<char>(code & 0xFF));
    if (reason) {
        // Whole scalars only: a character that would cross the 123rd byte is left out entirely.
        std::size_t offset = 0;
        while (offset < reason->size()) {
            const unicode::DecodedScalar scalar = unicode::decodeScalar(*reason, offset);
            // The code takes 2 of the 125 bytes a control frame may hold, leaving 123. After 122
            // ASCII bytes a two-byte character would reach 124, so the loop stops and the reason
            // keeps 122 bytes.
            if (offset + scalar.length > 123) {
                break;
            }
            offset += scalar.length;
        }
        payload.append(reason->substr(0, offset));
    }
    return encodeServerFrame(8, payload);
}

std::string WebSocketFrame::encodeClientFrame(std::uint8_t opcode, std::string_view payload, bool fin,
                                              std::array<std::uint8_t, 4> maskingKey, std::uint8_t rsv, bool isMasked) {
    std::string out;
    // Four more than the server form, for the masking key.
    out.reserve(14 + payload.size());
    out.push_back(static_cast<char>((fin ? 0x80 : 0) | ((rsv & 0x07) << 4) | (opcode & 0x0F)));
    websocket_frame_detail::appendLength(out, isMasked ? 0x80 : 0, payload.size());
    if (!isMasked) {
        out.append(payload);
        return out;
    }
    for (std::uint8_t byte : maskingKey) {
        out.push_back(static_cast<char>(byte));
    }
    // The key repeats every four payload bytes. XOR undoes itself, so the receiver applies the
    // same step to read the payload.
    for (std::size_t i = 0; i < payload.size(); ++i) {
        out.push_back(static_cast<char>(static_cast<std::uint8_t>(payload[i]) ^ maskingKey[i % 4]));
    }
    return out;
}

}  // namespace veska
