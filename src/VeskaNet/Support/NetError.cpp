/*
 * Gives the NetError values their std::error_code form: one category object supplies the name and
 * a fixed English text for each value, and make_error_code() pairs a value with that category.
 */
#include "VeskaNet/Support/NetError.h"

#include <string>

namespace veska {

namespace {

class NetErrorCategory final : public std::error_category {
public:
    const char* name() const noexcept override { return "veska.net"; }

    std::string message(int value) const override {
        // There is no default case, so compilers that check enum switches can warn when a new
        // NetError has no text here.
        switch (static_cast<NetError>(value)) {
            case NetError::malformedReply:
                return "Malformed HTTP reply";
            case NetError::notWebSocketUpgrade:
                return "Upgrade reply does not switch to WebSocket";
            case NetError::badAcceptKey:
                return "Upgrade reply has a wrong Sec-WebSocket-Accept";
            case NetError::frameTooLarge:
                return "WebSocket frame larger than 1048576 bytes";
            case NetError::messageTooLarge:
                return "WebSocket message larger than 1048576 bytes";
            case NetError::reservedBitsSet:
                return "WebSocket frame with reserved bits set";
            case NetError::maskedServerFrame:
                return "Masked WebSocket frame from the server";
            case NetError::badControlFrame:
                return "Fragmented or oversized WebSocket control frame";
            case NetError::unexpectedContinuation:
                return "WebSocket continuation frame without a message";
            case NetError::interleavedMessage:
                return "New WebSocket message before the previous one ended";
            case NetError::badLength:
                return "WebSocket frame length out of range";
            case NetError::responseTooLarge:
                return "HTTP response body larger than the limit";
            case NetError::malformedUrl:
                return "Malformed URL";
            case NetError::unsupportedUrl:
                return "Unsupported URL scheme";
            case NetError::deadlineExceeded:
                return "Request timed out";
        }
        // Reached by a number that matches no enumerator, such as 0 or 99, since an error_code can
        // carry any int.
        return "Network error";
    }
};

}  // namespace

const std::error_category& netErrorCategory() {
    // Error categories compare by address, so every code must refer to this single instance; a
    // second one would make equal values compare unequal.
    static const NetErrorCategory category;
    return category;
}

// Found by argument-dependent lookup when a NetError converts implicitly to std::error_code, which
// the is_error_code_enum specialisation in the header enables.
std::error_code make_error_code(NetError error) { return {static_cast<int>(error), netErrorCategory()}; }

}  // namespace veska
