/*
 * Turns one connection's bytes into hub messages by passing them through the frame reader and
 * decoding each completed payload.
 */
#include "VeskaHub/Hub/HubSocketInbound.h"

namespace veska {

HubSocketInbound::Received HubSocketInbound::append(std::string_view bytes) {
    Received received;
    auto payloads = reader_.append(bytes);
    // An empty list could also mean an unfinished frame.
    if (reader_.isTooLarge()) {
        received.endsConnection = true;
        return received;
    }
    for (const auto& payload : payloads) {
        if (auto message = HubMessage::decode(payload)) {
            received.messages.push_back(std::move(*message));
        }
    }
    return received;
}

}  // namespace veska
