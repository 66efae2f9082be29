/*
 * Turns a server's byte stream into whole events. Received bytes go into buffer_ through append(),
 * and next() is then called until it returns nothing: it parses the frame at position_, moves
 * position_ past it, and either returns an event or goes on to the following frame. Fragments
 * gather in fragments_ while fragmentOpcode_ marks an unfinished message, so a ping may come
 * between them. fail() and a close frame set finished_ and drop what is buffered, after which
 * next() returns nothing.
 */
#include "VeskaNet/WebSocket/ClientFrameDecoder.h"

#include "VeskaNet/Support/NetError.h"

namespace veska {

namespace {

constexpr std::uint16_t kProtocolError = 1002;
constexpr std::uint16_t kMessageTooBig = 1009;

}  // namespace

void ClientFrameDecoder::append(std::string_view bytes) {
    if (!finished_) {
        buffer_.append(bytes);
    }
}

std::optional<ClientFrameDecoder::Event> ClientFrameDecoder::fail(std::uint16_t closeCode, std::error_code error) {
    finished_ = true;
    buffer_.clear();
    fragments_.clear();
    position_ = 0;
    return ProtocolError{closeCode, error};
}

// Drops the parsed bytes before position_. Erasing moves the unparsed rest, so it waits until more
// than 65536 bytes are parsed and they outnumber the rest: position_ 70000 in a buffer of 100000
// leaves 30000 bytes to move, while in a buffer of 200000 nothing is erased yet. Views into
// buffer_ must not be used afterwards.
void ClientFrameDecoder::compact() {
    if (position_ == buffer_.size()) {
        buffer_.clear();
        position_ = 0;
    } else if (position_ > 65536 && position_ * 2 > buffer_.size()) {
        buffer_.erase(0, position_);
        position_ = 0;
    }
}

std::optional<ClientFrameDecoder::Event> ClientFrameDecoder::next() {
    while (!finished_) {
        const std::size_t available = buffer_.size() - position_;
        if (available < 2) {
            return std::nullopt;
        }
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(buffer_.data() + position_);
        const bool fin = (bytes[0] & 0x80) != 0;
        const std::uint8_t opcode = bytes[0] & 0x0F;
        if ((bytes[0] & 0x70) != 0) {
            return fail(kProtocolError, NetError::reservedBitsSet);
        }
        if ((bytes[1] & 0x80) != 0) {
            return fail(kProtocolError, NetError::maskedServerFrame);
        }
        std::uint64_t length = bytes[1] & 0x7F;
        std::size_t headerSize = 2;
        if (length == 126) {
            headerSize = 4;
        } else if (length == 127) {
            headerSize = 10;
        }
        if (available < headerSize) {
            return std::nullopt;
        }
        // The extended length is big-endian: after a 126, the bytes 0x01 0x00 give 256.
        if (headerSize > 2) {
            length = 0;
            for (std::size_t i = 2; i < headerSize; ++i) {
                length = (length << 8) | bytes[i];
            }
            if ((length >> 63) != 0) {
                return fail(kProtocolError, NetError::badLength);
            }
        }
        if (isControlOpcode(opcode) && (!fin || length > 125)) {
            return fail(kProtocolError, NetError::badControlFrame);
        }
        // Tested before the payload has arrived, so decoding does not wait for an oversized frame.
        // It also keeps the casts and sums below within std::size_t.
        if (length > maxMessageSize) {
            return fail(kMessageTooBig, NetError::frameTooLarge);
        }
        // position_ has not moved yet, so the next call parses this header again with more bytes
        // behind it. The subtraction cannot wrap, as available is at least headerSize here.
        if (available - headerSize < length) {
            return std::nullopt;
        }
        // A view into buffer_, so a case that needs the payload copies it before calling
        // compact().
        std::string_view payload(buffer_.data() + position_ + headerSize, static_cast<std::size_t>(length));
        position_ += headerSize + static_cast<std::size_t>(length);

        switch (static_cast<WebSocketOpcode>(opcode)) {
            case WebSocketOpcode::continuation: {
                if (!fragmentOpcode_) {
                    return fail(kProtocolError, NetError::unexpectedContinuation);
                }
                // Each fragment passed the limit alone, but the sum may not: two of 600000 bytes
                // exceed 1048576.
                if (fragments_.size() + payload.size() > maxMessageSize) {
                    return fail(kMessageTooBig, NetError::messageTooLarge);
                }
                fragments_.append(payload);
                compact();
                if (fin) {
                    Message message{*fragmentOpcode_, std::move(fragments_)};
                    fragments_ = {};
                    fragmentOpcode_.reset();
                    return message;
                }
                continue;
            }
            case WebSocketOpcode::text:
            case WebSocketOpcode::binary: {
                if (fragmentOpcode_) {
                    return fail(kProtocolError, NetError::interleavedMessage);
                }
                if (fin) {
                    Message message{static_cast<WebSocketOpcode>(opcode), std::string(payload)};
                    compact();
                    return message;
                }
                fragmentOpcode_ = static_cast<WebSocketOpcode>(opcode);
                fragments_.assign(payload);
                compact();
                continue;
            }
            case WebSocketOpcode::close: {
                Close close{1000, std::nullopt};
                if (payload.size() >= 2) {
                    // The casts to an unsigned byte matter where char is signed: 0x03 0xE9 must
                    // give 1001, and a sign-extended 0xE9 would set the high bits.
                    close.code = static_cast<std::uint16_t>((static_cast<std::uint8_t>(payload[0]) << 8) |
                                                            static_cast<std::uint8_t>(payload[1]));
                    close.reason = std::string(payload.substr(2));
                }
                finished_ = true;
                buffer_.clear();
                position_ = 0;
                fragments_.clear();
                return close;
            }
            case WebSocketOpcode::ping: {
                Ping ping{std::string(payload)};
                compact();
                return ping;
            }
            default:
                compact();
                continue;
        }
    }
    return std::nullopt;
}

}  // namespace veska
