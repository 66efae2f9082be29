#pragma once

#include <string_view>
#include <vector>

#include "VeskaHub/Hub/HubMessage.h"
#include "VeskaHub/Hub/NativeMessagingReader.h"

namespace veska {

// What one hub-socket connection's incoming bytes mean to the hub: native-messaging frames cut out of the
// stream, each payload decoded as a hub message. A payload that is no hub message is skipped and the stream
// goes on; a frame length over the limit ends the stream, and nothing of the bytes that brought it is
// delivered. One per connection, not thread-safe.
class HubSocketInbound {
public:
    struct Received {
        std::vector<HubMessage> messages;  // in stream order
        bool endsConnection = false;       // the stream is unusable: close the connection
    };

    Received append(std::string_view bytes);

private:
    NativeMessagingReader reader_;
};

}  // namespace veska
