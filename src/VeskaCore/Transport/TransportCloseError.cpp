/*
 * Stores the four close details and renders code and reason into the what() text.
 */
#include "VeskaCore/Transport/TransportCloseError.h"

#include <utility>

namespace veska {

namespace {

std::string describe(std::uint16_t code, const std::optional<std::string>& reason) {
    std::string text = "WebSocket closed (" + std::to_string(code) + ")";
    // An empty reason reads like an absent one: "WebSocket closed (1000)", without a trailing
    // colon.
    if (reason && !reason->empty()) {
        text += ": ";
        text += *reason;
    }
    return text;
}

}  // namespace

// The base is initialized before the members, so describe() reads reason before it is moved from.
TransportCloseError::TransportCloseError(std::uint16_t code, std::optional<std::string> reason,
                                         std::optional<int> httpStatus, std::optional<std::vector<std::uint8_t>> body)
    : std::runtime_error(describe(code, reason)),
      code_(code),
      reason_(std::move(reason)),
      httpStatus_(httpStatus),
      body_(std::move(body)) {}

}  // namespace veska
