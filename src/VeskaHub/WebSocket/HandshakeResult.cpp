/*
 * Turns a handshake outcome into what its users read: the refusal reason, its text name and the
 * bytes to send back. Both name conversions share one table indexed by the enum's numeric value.
 * The response bytes are the same for each refusal, so they do not reveal the reason.
 */
#include "VeskaHub/WebSocket/HandshakeResult.h"

#include <array>

#include "VeskaHub/WebSocket/WebSocketHandshake.h"

namespace veska {
namespace handshake_result_detail {

// Must keep the order of RefusalReason's enumerators: rawValue indexes it by enum value and the
// reverse lookup casts the index back. Swapped entries would compile and mislabel both ways.
constexpr std::array<std::string_view, 15> rawValues = {
    "headTooLarge",      "malformedRequest",   "nonGetMethod", "invalidHttpVersion", "invalidUpgrade",
    "invalidConnection", "unsupportedVersion", "missingKey",   "invalidKeyLength",   "missingOrigin",
    "duplicateOrigin",   "invalidOrigin",      "missingHost",  "duplicateHost",      "invalidHost",
};

}  // namespace handshake_result_detail

std::string_view rawValue(RefusalReason reason) {
    // at() throws std::out_of_range for a value with no entry instead of reading past the table.
    return handshake_result_detail::rawValues.at(static_cast<std::size_t>(reason));
}

std::optional<RefusalReason> refusalReasonFromRawValue(std::string_view raw) {
    for (std::size_t i = 0; i < handshake_result_detail::rawValues.size(); ++i) {
        if (handshake_result_detail::rawValues[i] == raw) {
            return static_cast<RefusalReason>(i);
        }
    }
    return std::nullopt;
}

std::optional<RefusalReason> HandshakeResult::refusalReason() const {
    if (const auto* refuse = as<Refuse>()) {
        return refuse->reason;
    }
    return std::nullopt;
}

// For an accept the view points into this object, so it must not outlive the result; the refusal
// text is a static constant.
std::string_view HandshakeResult::responseBytes() const {
    if (const auto* accept = as<Accept>()) {
        return accept->responseBytes;
    }
    return WebSocketHandshake::refusalResponse;
}

}  // namespace veska
