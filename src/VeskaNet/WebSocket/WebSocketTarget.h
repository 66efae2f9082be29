#pragma once

#include <cstdint>
#include <string>

#include "VeskaCore/Support/Result.h"
#include "VeskaCore/Support/Url.h"
#include "VeskaCore/Transport/TransportCloseError.h"

namespace veska {

// Where a stream URL points: "ws" or "wss" (exactly, case-sensitive), host "127.0.0.1" when the URL names
// none, port 80 or 443 when it names none, request target "/api/v1/stream" when the path is empty.
struct WebSocketTarget {
    std::string host;  // as written, without the brackets of an IPv6 literal
    std::uint16_t port = 0;
    std::string path;  // path, then "?" and the query when there is one
    bool useTLS = false;

    // Fails with code 1008: "Missing URL scheme", or "Unsupported scheme: " and the scheme as written.
    static Result<WebSocketTarget, TransportCloseError> fromUrl(const Url& url);

    friend bool operator==(const WebSocketTarget&, const WebSocketTarget&) = default;
};

}  // namespace veska
