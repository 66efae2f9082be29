#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace veska {

// Constants of the Word add-in's channel, the loopback WebSocket of the hub, and the split of the hub's one
// connection-id space: ids up to 1,000,000 belong to the hub socket (browser extension, kind "gdocs"), ids
// from firstConnectionId up to the Word channel (kind "word").
struct HubWordChannel {
    static constexpr std::uint16_t port = 47911;
    static constexpr std::string_view host = "127.0.0.1:47911";
    // The only Origin a Word add-in's handshake may carry: the built-in service origin, the same value the
    // application sends as the Origin of its own service connections.
    static std::string_view origin();
    static constexpr double handshakeTimeoutSeconds = 5;
    static constexpr std::int64_t firstConnectionId = 1000001;

    static constexpr bool isWordConnection(std::int64_t id) { return id > 1000000; }
    static constexpr std::string_view expectedKind(std::int64_t connectionId) {
        return isWordConnection(connectionId) ? "word" : "gdocs";
    }
    // "127.0.0.1:" and the port in decimal: the Host a handshake must name.
    static std::string expectedHost(std::uint16_t port);
};

}  // namespace veska
