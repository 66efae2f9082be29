#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "VeskaHub/WebSocket/HandshakeResult.h"

namespace veska {

// The server side of the WebSocket opening handshake of the Word channel. Narrower than a general server's on
// purpose: the request must carry exactly one Origin, the built-in service origin, and exactly one Host, the
// loopback address and port the server listens on; no subprotocol or extension is ever agreed. Pure; safe on
// any thread.
struct WebSocketHandshake {
    static constexpr std::size_t maxHeadSize = 8192;
    static constexpr std::string_view magicGuid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    // The one response to every refused request.
    static constexpr std::string_view refusalResponse =
        "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

    // The index just past the first CR LF CR LF; failing that, just past the first LF LF; nothing when
    // neither occurs (the head is not complete yet).
    static std::optional<std::size_t> findEndOfHead(std::string_view bytes);
    // Base64 of the SHA-1 of the key's bytes followed by magicGuid: always 28 characters.
    static std::string computeAcceptKey(std::string_view key);
    // Judges a received head (bytes after its end are ignored) against the Host the server requires. Checks,
    // in order: size, request line, header syntax, Origin, Host, Upgrade, Connection, version, key.
    static HandshakeResult validate(std::string_view requestHead, std::string_view expectedHost);
};

}  // namespace veska
