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
#include "VeskaHub/Hub/HubCaps.h"

namespace veska {

// One message of the hub protocol that the application speaks with its editor clients (the browser extension
// through the native-messaging host, the Word add-in through the loopback WebSocket). On the wire it is one
// JSON object with "proto" 1 and a "type" naming the case; the case's fields are its other members.
//
// Peers compare the encoded bytes, so encoding is canonical: compact, keys sorted, optionals left out when
// absent, the solidus never escaped. Pure value type; decode and encode are safe on any thread.
class HubMessage : public VariantCases<HubMessage> {
public:
    // The largest message, in bytes, that decode() parses.
    static constexpr std::size_t maxMessageSize = 1048576;

    struct Hello {
        std::string kind;
        std::string version;
        HubCaps caps;
        friend bool operator==(const Hello&, const Hello&) = default;
    };
    struct Welcome {
        std::string version;
        friend bool operator==(const Welcome&, const Welcome&) = default;
    };
    struct Focus {
        bool canInsert = false;
        std::string docKey;
        std::optional<std::string> title;
        friend bool operator==(const Focus&, const Focus&) = default;
    };
    // Defined by the protocol; this side never sends it and ignores it when received.
    struct Take {
        std::string takeId;
        std::string state;
        friend bool operator==(const Take&, const Take&) = default;
    };
    // `uncertain` holds [start, end) pairs in UTF-16 units of `text`; the codec passes the inner lists
    // through unchecked, whatever their length.
    struct Final {
        std::string takeId;
        std::string text;
        std::vector<std::vector<std::int64_t>> uncertain;
        friend bool operator==(const Final&, const Final&) = default;
    };
    struct Inserted {
        std::string takeId;
        bool ok = false;
        std::string how;
        std::optional<std::string> error;
        std::optional<bool> late;
        friend bool operator==(const Inserted&, const Inserted&) = default;
    };
    struct Revoke {
        std::string takeId;
        friend bool operator==(const Revoke&, const Revoke&) = default;
    };
    struct Ping {
        std::int64_t n = 0;
        friend bool operator==(const Ping&, const Ping&) = default;
    };
    struct Pong {
        std::int64_t n = 0;
        friend bool operator==(const Pong&, const Pong&) = default;
    };
    using Case = std::variant<Hello, Welcome, Focus, Take, Final, Inserted, Revoke, Ping, Pong>;

    template <class T>
    requires std::is_constructible_v<Case, T&&> HubMessage(T&& value) : value_(std::forward<T>(value)) {}

    // The bytes of one message, or nothing when they are no valid hub message: more than maxMessageSize
    // bytes, not a UTF-8 JSON object, a known member of the wrong JSON type (whatever the message type),
    // "proto" other than the integer 1, an unknown "type" (compared case-sensitively), or a required member
    // missing. Null counts as absent. Unknown members are ignored at every level.
    static std::optional<HubMessage> decode(std::string_view bytes);

    // The canonical UTF-8 JSON of the message; empty when a text is not valid UTF-8 and so cannot be written.
    std::string encode() const;

    // The wire "type" of the case: "hello", "welcome", ….
    std::string_view type() const;

    const Case& value() const { return value_; }

    friend bool operator==(const HubMessage&, const HubMessage&) = default;

private:
    Case value_;
};

}  // namespace veska
