#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "VeskaCore/Support/HttpHeaders.h"

namespace veska {

// The client's opening handshake (RFC 6455 §4.1) as this transport writes it.
struct UpgradeRequest {
    // 16 bytes from the secure generator in Base64.
    static std::string makeKey();

    // The Sec-WebSocket-Accept value a server must answer for `key`.
    static std::string acceptFor(std::string_view key);

    // "host:port" with an IPv6 literal in brackets; the port is always written.
    static std::string hostHeaderValue(std::string_view host, std::uint16_t port);

    // The request head, headers in this order: Host; the caller's headers in the map's order (added, never
    // replacing: a caller's own Host gives a second line); the API header when no caller header has its name
    // in any ASCII case; Connection, Upgrade, Sec-WebSocket-Key, Sec-WebSocket-Version.
    static std::string write(std::string_view host, std::uint16_t port, std::string_view pathAndQuery,
                             const HttpHeaders& headers, std::string_view key);
};

}  // namespace veska
