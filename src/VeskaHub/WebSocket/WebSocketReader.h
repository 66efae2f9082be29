#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "VeskaCore/Support/VariantCases.h"

namespace veska {

// The strict reader of what a WebSocket client sends to the hub's server (RFC 6455 framing, server side).
// It takes one connection's bytes in arbitrary pieces and turns whole frames into events: complete UTF-8
// text messages (possibly fragmented, at most 1 MiB), pings, pongs, and at most one close, always last.
// Every violation ends in the closed state with the close code to send back: 1002 protocol error (RSV bit,
// unmasked frame, length not in shortest form, bad control frame, fragment out of order, reserved opcode, a
// close code that may not appear on the wire), 1003 binary message, 1007 text that is not UTF-8, 1009 over
// 1 MiB. A peer's valid close code is returned as it is (1000 for an empty close payload).
//
// No input or output, no exceptions; one reader per connection, not thread-safe.
class WebSocketReader {
public:
    class Event : public VariantCases<Event> {
    public:
        struct Text {
            std::string text;
            friend bool operator==(const Text&, const Text&) = default;
        };
        struct Ping {
            std::string payload;
            friend bool operator==(const Ping&, const Ping&) = default;
        };
        struct Pong {
            std::string payload;
            friend bool operator==(const Pong&, const Pong&) = default;
        };
        struct Close {
            std::uint16_t code = 0;
            friend bool operator==(const Close&, const Close&) = default;
        };
        using Case = std::variant<Text, Ping, Pong, Close>;

        template <class T>
        requires std::is_constructible_v<Case, T&&> Event(T&& value) : value_(std::forward<T>(value)) {}

        const Case& value() const { return value_; }
        friend bool operator==(const Event&, const Event&) = default;

    private:
        Case value_;
    };

    // The events these bytes completed, in frame order. Once closed, bytes are dropped and nothing comes.
    std::vector<Event> append(std::string_view bytes);

    bool isClosed() const { return closeCode_.has_value(); }
    // The code of the closed state; absent while reading.
    std::optional<std::uint16_t> closeCode() const { return closeCode_; }
    // Whether the closed state is the peer's own orderly close frame rather than a violation: the messages
    // the peer sent before it are then its last words, not the lead-up to a fault.
    bool closedByPeer() const { return closedByPeer_; }

    // Whether a close code may travel in a close frame: RFC 6455 forbids 1004 to 1006, 1015 and the codes
    // outside 1000–1014 and 3000–4999.
    static bool isSendableCloseCode(std::uint16_t code);

private:
    // Returns false when the frame at the front is not complete yet; true when it was consumed or closed.
    bool readFrame(std::vector<Event>& events);
    void close(std::uint16_t code, std::vector<Event>& events);

    std::string buffer_;
    std::size_t position_ = 0;
    std::string accumulatedPayload_;
    bool isFragmenting_ = false;
    std::optional<std::uint16_t> closeCode_;
    bool closedByPeer_ = false;
};

}  // namespace veska
