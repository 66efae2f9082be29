/*
 * Supplies the Origin and Host texts for the handshake; expectedHost(47911) equals the host
 * constant.
 */
#include "VeskaHub/WebSocket/HubWordChannel.h"

#include "VeskaCore/Model/VeskaEndpoints.h"

namespace veska {

std::string_view HubWordChannel::origin() { return VeskaEndpoints::originHeaderValue; }

std::string HubWordChannel::expectedHost(std::uint16_t port) { return "127.0.0.1:" + std::to_string(port); }

}  // namespace veska
