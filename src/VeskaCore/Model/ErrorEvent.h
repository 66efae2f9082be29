#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "VeskaCore/Support/Json.h"

namespace veska {

// The service reports a failure of the take.
// The body of a "error" message; the discriminator is not part of it.
struct ErrorEvent {
    // The codes this client acts on, compared exactly: after them a replay of the same audio cannot succeed
    // (a start or frame the service could not take, a take over its length limit).
    static constexpr std::string_view badStartCode = "bad_start";
    static constexpr std::string_view badFrameCode = "bad_frame";
    static constexpr std::string_view tooLongCode = "too_long";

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
