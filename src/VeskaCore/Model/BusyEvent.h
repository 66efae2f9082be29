#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "VeskaCore/Support/Json.h"

namespace veska {

// The service cannot take the stream now; the client may try again after the hinted delay.
// The body of a "busy" message; the discriminator is not part of it.
struct BusyEvent {
    std::uint64_t retryAfterMs = 0;
    std::string reason;
    std::optional<std::uint32_t> queued;
    std::optional<std::uint32_t> maxQueued;
    std::optional<std::string> code;

    static BusyEvent readJson(JsonObjectReader& reader);
    // Required and defaulted fields always, optional ones only when present.
    void writeJson(JsonObjectWriter& writer) const;

    auto fields() const { return std::tie(retryAfterMs, reason, queued, maxQueued, code); }
    friend bool operator==(const BusyEvent& a, const BusyEvent& b);
};

}  // namespace veska
