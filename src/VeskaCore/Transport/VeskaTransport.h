#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "VeskaCore/Runtime/Awaitable.h"
#include "VeskaCore/Support/HttpHeaders.h"
#include "VeskaCore/Support/Url.h"
#include "VeskaCore/Transport/TransportMessage.h"

namespace veska {

// The take engine's only way to the dictation service: one WebSocket connection per transport object.
//
// Failures are thrown: TransportCloseError when the connection is refused, lost or closed (see that type for
// the fields' meaning), or any other exception (std::system_error for a refused TCP connection, a failed name
// look-up or TLS handshake...), which callers treat as a transport failure with its what() text.
//
// Threads: receive() may be pending in one task while send() and close() are called from others; only one
// task may wait in receive() at a time. A receiving task that is cancelled ends the inbound stream for good.
// Sends, closes and connects are not interrupted by cancellation of their caller.
class VeskaTransport {
public:
    virtual ~VeskaTransport() = default;

    // Opens the connection. Called once per transport; the upgrade request carries `headers` as given.
    virtual Awaitable<void> connect(const Url& url, const HttpHeaders& headers) = 0;
    // Returns once the message was handed to the connection; awaited sends go out in call order.
    virtual Awaitable<void> send(TransportMessage message) = 0;
    // Hands the message to the connection at once when that needs no wait: true once it went the way a
    // returned send() does, false when the caller must send() it instead (the message is then untouched).
    // Throws as send() does. A transport that cannot queue without waiting keeps this default.
    virtual bool trySend(TransportMessage& message) {
        (void)message;
        return false;
    }
    // The next inbound message in arrival order, waiting as long as none has arrived.
    virtual Awaitable<TransportMessage> receive() = 0;
    // Sends a close frame with the code and reason and ends the connection; does nothing when never connected.
    virtual Awaitable<void> close(std::uint16_t code, std::optional<std::string> reason) = 0;
};

}  // namespace veska
