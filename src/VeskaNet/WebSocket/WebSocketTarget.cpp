/*
 * Turns a parsed URL into connection settings, rejecting a bad scheme before filling the parts the
 * URL omits with defaults.
 */
#include "VeskaNet/WebSocket/WebSocketTarget.h"

namespace veska {

Result<WebSocketTarget, TransportCloseError> WebSocketTarget::fromUrl(const Url& url) {
    if (!url.scheme()) {
        return fail(TransportCloseError(1008, TransportCloseError::kMissingScheme));
    }
    WebSocketTarget target;
    if (*url.scheme() == "ws") {
        target.useTLS = false;
    } else if (*url.scheme() == "wss") {
        target.useTLS = true;
    } else {
        return fail(TransportCloseError(1008, TransportCloseError::kUnsupportedSchemePrefix + *url.scheme()));
    }
    target.host = url.hostWithoutBrackets().value_or("127.0.0.1");
    target.port = url.port().value_or(target.useTLS ? 443 : 80);
    target.path = url.path().empty() ? "/api/v1/stream" : url.path();
    // Appended after the path default, so an empty path with the query a=1 gives
    // "/api/v1/stream?a=1".
    if (url.query()) {
        target.path += "?" + *url.query();
    }
    return target;
}

}  // namespace veska
