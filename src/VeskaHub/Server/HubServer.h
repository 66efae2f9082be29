#pragma once
#include <functional>
#include <string>

#include "VeskaCore/Support/Result.h"
#include "VeskaHub/Hub/HubMessage.h"

namespace veska {

// What a hub server reports to its owner. Every callback is posted to the owner's (main) executor given at
// construction, never called on the server's own I/O thread; unset callbacks are skipped.
struct HubServerCallbacks {
    std::function<void(int connectionId)> onConnect;
    std::function<void(int connectionId, HubMessage message)> onMessage;
    std::function<void(int connectionId)> onDisconnect;
    std::function<void(int connectionId)> onStall;  // a connection dropped because its writes stalled
};

// One of the two hub servers (the Unix-socket server for the native-messaging host, the loopback WebSocket
// server for the Word add-in). Owner thread: the main executor. setCallbacks before start.
class HubServer {
public:
    virtual ~HubServer() = default;
    virtual void setCallbacks(HubServerCallbacks callbacks) = 0;
    // Opens the listening socket; the error text is what the owner writes into its start-failure log line.
    virtual Result<Ok, std::string> start() = 0;
    // Encodes, frames and queues one message for one connection; a connection the server no longer holds, or
    // a message that cannot be framed, is dropped without a word. Safe to call from the main executor.
    virtual void send(const HubMessage& message, int connectionId) = 0;
    // Closes every connection and the listener; no callback is delivered after stop returns. Idempotent.
    virtual void stop() = 0;
};

}  // namespace veska
