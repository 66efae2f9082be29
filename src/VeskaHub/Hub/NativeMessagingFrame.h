#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace veska {

// The frame of the browser's native messaging, the one framing of the hub socket: the payload's length as an
// unsigned 32-bit number, least significant byte first, then the payload (one hub message as UTF-8 JSON).
// Pure; safe on any thread.
struct NativeMessagingFrame {
    static constexpr std::size_t maxMessageSize = 1048576;

    // The frame of one payload, or nothing when the payload is longer than maxMessageSize.
    static std::optional<std::string> frame(std::string_view payload);
};

}  // namespace veska
