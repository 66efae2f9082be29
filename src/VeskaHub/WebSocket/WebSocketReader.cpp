/*
 * Turns the byte stream of a WebSocket client into events, whatever pieces it arrives in. Bytes
 * collect in a buffer, and frames are taken from it one by one as soon as they are complete. Text
 * fragments gather in a second buffer until the final one, while pings and pongs are reported at
 * once, even between fragments. A close frame or a broken rule adds a Close event as the last one,
 * drops both buffers and ends reading.
 */
#include "VeskaHub/WebSocket/WebSocketReader.h"

#include "VeskaCore/Support/Unicode.h"
#include "VeskaHub/WebSocket/WebSocketFrame.h"

namespace veska {

// Accepts 3000 to 4999 and, of the lower codes, 1000 to 1003 and 1007 to 1014. 1005 and 1006 are
// reserved for local reporting and may not appear in a close frame.
bool WebSocketReader::isSendableCloseCode(std::uint16_t code) {
    if (code >= 3000 && code <= 4999) {
        return true;
    }
    return code >= 1000 && code <= 1014 && code != 1004 && code != 1005 && code != 1006;
}

std::vector<WebSocketReader::Event> WebSocketReader::append(std::string_view bytes) {
    std::vector<Event> events;
    // After a close, further input is dropped without being stored.
    if (isClosed()) {
        return events;
    }
    buffer_.append(bytes);
    // readFrame returns true when it took a frame or closed, false when it needs more bytes. A
    // close ends the loop, so later frames in the same input give no events.
    while (!isClosed() && readFrame(events)) {
    }
    if (!isClosed()) {
        // Consumed frames leave the buffer once per call.
        buffer_.erase(0, position_);
        position_ = 0;
    }
    return events;
}

// The single way reading ends. It frees both buffers, so views into buffer_ are invalid afterwards
// and a caller must return without touching them.
void WebSocketReader::close(std::uint16_t code, std::vector<Event>& events) {
    closeCode_ = code;
    buffer_.clear();
    buffer_.shrink_to_fit();
    position_ = 0;
    accumulatedPayload_.clear();
    accumulatedPayload_.shrink_to_fit();
    isFragmenting_ = false;
    events.emplace_back(Event::Close{code});
}

// Returning false leaves position_ and the message state untouched, so an incomplete frame is
// parsed again from its first byte on the next append. position_ moves only once the whole frame
// is present.
bool WebSocketReader::readFrame(std::vector<Event>& events) {
    const std::string_view pending = std::string_view(buffer_).substr(position_);
    auto byteAt = [&](std::size_t i) { return static_cast<std::uint8_t>(pending[i]); };
    if (pending.size() < 2) {
        return false;
    }
    const std::uint8_t first = byteAt(0);
    const std::uint8_t second = byteAt(1);
    // Judged from the first two bytes, before the length or the payload arrive.
    if ((first & 0x70) != 0 || (second & 0x80) == 0) {
        close(1002, events);
        return true;
    }
    const bool fin = (first & 0x80) != 0;
    const std::uint8_t opcode = first & 0x0F;
    std::uint64_t length = second & 0x7F;
    std::size_t headerLength = 2;
    if (length == 126) {
        if (pending.size() < 4) {
            return false;
        }
        length = (std::uint64_t{byteAt(2)} << 8) | byteAt(3);
        // The length must use its shortest form: 125 sent in the two-byte form closes with 1002,
        // and so does 65535 in the eight-byte form below.
        if (length < 126) {
            close(1002, events);
            return true;
        }
        headerLength = 4;
    } else if (length == 127) {
        if (pending.size() < 10) {
            return false;
        }
        length = 0;
        for (std::size_t i = 2; i < 10; ++i) {
            length = (length << 8) | byteAt(i);
        }
        if ((length >> 63) != 0 || length < 65536) {
            close(1002, events);
            return true;
        }
        // Refused from the header alone, so an oversized payload is never collected in the buffer.
        if (length > WebSocketFrame::maxMessageSize) {
            close(1009, events);
            return true;
        }
        headerLength = 10;
    }
    // length is at most 1 MiB here, so the sums below cannot overflow.
    const std::size_t payloadLength = static_cast<std::size_t>(length);
    // The 4 is the masking key, present in each frame that got this far. A masked "hello" needs 2
    // + 4 + 5 = 11 bytes.
    if (pending.size() < headerLength + 4 + payloadLength) {
        return false;
    }
    const bool isControl = (opcode & 0x08) != 0;
    if (isControl && (!fin || payloadLength > 125)) {
        close(1002, events);
        return true;
    }
    // A copy, because unmasking changes it and the events take ownership of it; buffer_ itself
    // stays as received.
    std::string payload(pending.substr(headerLength + 4, payloadLength));
    const std::string_view key = pending.substr(headerLength, 4);
    for (std::size_t i = 0; i < payload.size(); ++i) {
        payload[i] = static_cast<char>(payload[i] ^ key[i % 4]);
    }
    // Must come before the switch: close() resets position_ to 0 along with the emptied buffer,
    // and advancing afterwards would leave it past the end.
    position_ += headerLength + 4 + payloadLength;

    switch (opcode) {
        case 0:
            if (!isFragmenting_) {
                close(1002, events);
                return true;
            }
            // The limit applies to the whole message, so many small fragments cannot add up beyond
            // it. Exactly 1048576 bytes still pass.
            if (accumulatedPayload_.size() + payload.size() > WebSocketFrame::maxMessageSize) {
                close(1009, events);
                return true;
            }
            accumulatedPayload_ += payload;
            if (fin) {
                isFragmenting_ = false;
                // Checked only on the joined message, since a character may be split between two
                // fragments and each half alone would be invalid.
                if (!unicode::isValidUtf8(accumulatedPayload_)) {
                    close(1007, events);
                    return true;
                }
                events.emplace_back(Event::Text{std::move(accumulatedPayload_)});
                // A moved-from string has an unspecified value, so it is emptied explicitly.
                accumulatedPayload_.clear();
            }
            return true;
        case 1:
            // A new text frame may not start before the previous message's final fragment;
            // continuations use opcode 0.
            if (isFragmenting_) {
                close(1002, events);
                return true;
            }
            if (payload.size() > WebSocketFrame::maxMessageSize) {
                close(1009, events);
                return true;
            }
            if (fin) {
                if (!unicode::isValidUtf8(payload)) {
                    close(1007, events);
                    return true;
                }
                events.emplace_back(Event::Text{std::move(payload)});
            } else {
                isFragmenting_ = true;
                accumulatedPayload_ = std::move(payload);
            }
            return true;
        case 2:
            close(1003, events);
            return true;
        case 8: {
            // A close frame without a code is valid and is answered as a normal closure, 1000.
            if (payload.empty()) {
                closedByPeer_ = true;
                close(1000, events);
                return true;
            }
            // A code takes two bytes, so a single byte cannot be one.
            if (payload.size() == 1) {
                close(1002, events);
                return true;
            }
            // Most significant byte first: 03 E8 is 1000. The casts keep a byte from 0x80 up from
            // turning negative.
            const auto code = static_cast<std::uint16_t>((static_cast<std::uint8_t>(payload[0]) << 8) |
                                                         static_cast<std::uint8_t>(payload[1]));
            // A code that may not travel on the wire is the peer's protocol error; echoing it would repeat
            // it.
            closedByPeer_ = isSendableCloseCode(code);
            close(closedByPeer_ ? code : 1002, events);
            return true;
        }
        case 9:
            events.emplace_back(Event::Ping{std::move(payload)});
            return true;
        case 10:
            events.emplace_back(Event::Pong{std::move(payload)});
            return true;
        // The remaining opcodes, 3 to 7 and 11 to 15, are reserved, so the frame counts as a
        // protocol error.
        default:
            close(1002, events);
            return true;
    }
}

}  // namespace veska
