#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "VeskaCore/Support/Result.h"

namespace veska {

// Encoders of the frames the hub's WebSocket server sends (RFC 6455 framing, server side: FIN set, RSV bits
// clear, never masked, one frame per message). Kept apart from the network client's codec on purpose: the two
// sides differ in masking and in what they accept. Pure; safe on any thread.
struct WebSocketFrame {
    // The largest text message, in payload bytes, sent or accepted on the Word channel.
    static constexpr std::size_t maxMessageSize = 1048576;

    enum class TextError {
        tooLarge,     // longer than maxMessageSize: the caller drops the message
        invalidUtf8,  // a text frame must carry UTF-8; the bytes are refused rather than sent or emptied
    };

    // One unmasked frame with FIN set and the shortest length form; no size limit.
    static std::string encodeServerFrame(std::uint8_t opcode, std::string_view payload);
    // A text message as one frame.
    static Result<std::string, TextError> encodeText(std::string_view utf8);
    // A pong carrying at most the first 125 bytes of the payload.
    static std::string encodePong(std::string_view payload);
    // A close frame: the code, most significant byte first, then the reason cut to at most 123 bytes at a
    // character boundary.
    static std::string encodeClose(std::uint16_t code, std::optional<std::string_view> reason = std::nullopt);
    // The client-side form with every header bit under the caller's control, for tests and tools that play
    // the client; `rsv` is the three RSV bits (0 to 7).
    static std::string encodeClientFrame(std::uint8_t opcode, std::string_view payload, bool fin,
                                         std::array<std::uint8_t, 4> maskingKey, std::uint8_t rsv, bool isMasked);
};

}  // namespace veska
