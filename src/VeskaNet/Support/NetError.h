#pragma once

#include <system_error>

namespace veska {

// Failures of the network transports that are neither a refusal nor a lost connection: a peer that breaks
// the HTTP or WebSocket protocol, or a certificate that does not verify. They travel as std::system_error
// with this category; their message is the text that callers show and log.
enum class NetError {
    malformedReply = 1,
    notWebSocketUpgrade,
    badAcceptKey,
    frameTooLarge,
    messageTooLarge,
    reservedBitsSet,
    maskedServerFrame,
    badControlFrame,
    unexpectedContinuation,
    interleavedMessage,
    badLength,
    responseTooLarge,
    malformedUrl,
    unsupportedUrl,
    deadlineExceeded,
};

const std::error_category& netErrorCategory();
std::error_code make_error_code(NetError error);

}  // namespace veska

template <>
struct std::is_error_code_enum<veska::NetError> : std::true_type {};
