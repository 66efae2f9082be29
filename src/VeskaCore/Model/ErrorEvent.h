#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "VeskaCore/Support/Json.h"

namespace veska {

// The service reports a failure of the take.
// The body of a "error" message; the discriminator is not part of it.
struct ErrorEvent {
    std::string code;
    std::string message;
    std::optional<bool> retryable;
    std::optional<std::uint64_t> retryAfterMs;

    static ErrorEvent readJson(JsonObjectReader& reader);
    // Required and defaulted fields always, optional ones only when present.
    void writeJson(JsonObjectWriter& writer) const;

    auto fields() const { return std::tie(code, message, retryable, retryAfterMs); }
    friend bool operator==(const ErrorEvent& a, const ErrorEvent& b);
};

}  // namespace veska
