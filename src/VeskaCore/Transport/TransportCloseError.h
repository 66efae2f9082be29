#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace veska {

// What every transport throws when a connection is refused, lost or closed. `httpStatus` is present exactly
// when the service answered the upgrade with a status other than 101 (that is how a refused connection is
// told from a lost one); `body` only with status 426, holding that reply's raw body, possibly empty.
// Equal when all four fields are equal.
class TransportCloseError : public std::runtime_error {
public:
    TransportCloseError(std::uint16_t code, std::optional<std::string> reason,
                        std::optional<int> httpStatus = std::nullopt,
                        std::optional<std::vector<std::uint8_t>> body = std::nullopt);

    std::uint16_t code() const noexcept { return code_; }
    const std::optional<std::string>& reason() const noexcept { return reason_; }
    const std::optional<int>& httpStatus() const noexcept { return httpStatus_; }
    const std::optional<std::vector<std::uint8_t>>& body() const noexcept { return body_; }

    friend bool operator==(const TransportCloseError& a, const TransportCloseError& b) {
        return a.code_ == b.code_ && a.reason_ == b.reason_ && a.httpStatus_ == b.httpStatus_ && a.body_ == b.body_;
    }

    // The reason texts transports use for their own failures, byte for byte. An HTTP 426 refusal's reason is
    // ApiCompat::clientOutdatedError.
    static constexpr const char* kMissingScheme = "Missing URL scheme";
    static constexpr const char* kUnsupportedSchemePrefix = "Unsupported scheme: ";
    static constexpr const char* kForbiddenOrigin = "Handshake failed: 403 forbidden origin";
    static constexpr const char* kHandshakeFailedPrefix = "Handshake failed: HTTP ";
    static constexpr const char* kConnectionClosed = "Connection closed";
    static constexpr const char* kNotConnected = "Not connected";
    static constexpr const char* kInboundStreamNotOpen = "Inbound stream not open";
    static constexpr const char* kStreamFinished = "Stream finished";
    static constexpr const char* kTaskNotInitialized = "WebSocket task not initialized";
    static constexpr const char* kUnknownMessageFormat = "Unknown message format";

private:
    std::uint16_t code_;
    std::optional<std::string> reason_;
    std::optional<int> httpStatus_;
    std::optional<std::vector<std::uint8_t>> body_;
};

}  // namespace veska
