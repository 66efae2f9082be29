#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>

#include "VeskaNet/WebSocket/WebSocketOpcode.h"

namespace veska {

// Incremental decoder of the frames a server sends to a client. Bytes may arrive split anywhere; fragmented
// messages are reassembled, and both a single frame and a reassembled message are limited to
// `maxMessageSize` bytes. A protocol violation or a close frame ends decoding: later bytes are ignored.
// Not thread-safe; one decoder per connection.
class ClientFrameDecoder {
public:
    static constexpr std::size_t maxMessageSize = 1048576;

    // A whole text or binary message. Text stays raw bytes: the caller decides how to treat invalid UTF-8.
    struct Message {
        WebSocketOpcode opcode;
        std::string payload;
    };
    struct Ping {
        std::string payload;
    };
    // A peer's close frame: code 1000 and no reason when the payload holds fewer than 2 bytes.
    struct Close {
        std::uint16_t code;
        std::optional<std::string> reason;
    };
    // The close code to send back (1002 protocol error, 1009 too big) and what went wrong.
    struct ProtocolError {
        std::uint16_t closeCode;
        std::error_code error;
    };
    using Event = std::variant<Message, Ping, Close, ProtocolError>;

    void append(std::string_view bytes);

    // The next complete event, or nothing until more bytes arrive. Pongs and frames with reserved opcodes
    // are consumed silently.
    std::optional<Event> next();

    // True once a close frame or a protocol error was returned.
    bool finished() const { return finished_; }

private:
    std::optional<Event> fail(std::uint16_t closeCode, std::error_code error);
    void compact();

    std::string buffer_;
    std::size_t position_ = 0;
    std::optional<WebSocketOpcode> fragmentOpcode_;
    std::string fragments_;
    bool finished_ = false;
};

}  // namespace veska
