#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "VeskaCore/Support/VariantCases.h"

namespace veska {

// Why an opening handshake of the Word channel was refused; reported to the server only, never to the peer.
// Listed in declaration order; validation checks them in another order (see WebSocketHandshake::validate).
enum class RefusalReason {
    headTooLarge,
    malformedRequest,
    nonGetMethod,
    invalidHttpVersion,
    invalidUpgrade,
    invalidConnection,
    unsupportedVersion,
    missingKey,
    invalidKeyLength,
    missingOrigin,
    duplicateOrigin,
    invalidOrigin,
    missingHost,
    duplicateHost,
    invalidHost,
};

// The case name, which is also the reason's raw value.
std::string_view rawValue(RefusalReason reason);
// The reason whose case name this is exactly; nothing for any other text.
std::optional<RefusalReason> refusalReasonFromRawValue(std::string_view raw);

// The outcome of validating one request head: accept with the complete 101 response to write, or refuse.
class HandshakeResult : public VariantCases<HandshakeResult> {
public:
    struct Accept {
        std::string responseBytes;
        friend bool operator==(const Accept&, const Accept&) = default;
    };
    struct Refuse {
        RefusalReason reason;
        friend bool operator==(const Refuse&, const Refuse&) = default;
    };
    using Case = std::variant<Accept, Refuse>;

    template <class T>
    requires std::is_constructible_v<Case, T&&> HandshakeResult(T&& value) : value_(std::forward<T>(value)) {}

    bool isAccepted() const { return is<Accept>(); }
    std::optional<RefusalReason> refusalReason() const;
    // The bytes to write: the 101 response, or the one fixed 403 response for every refusal.
    std::string_view responseBytes() const;

    const Case& value() const { return value_; }
    friend bool operator==(const HandshakeResult&, const HandshakeResult&) = default;

private:
    Case value_;
};

}  // namespace veska
