#pragma once

#include <cstdint>
#include <optional>
#include <tuple>

#include "VeskaCore/Support/Json.h"

namespace veska {

// The answer to a ping, echoing its time stamp.
// The body of a "pong" message; the discriminator is not part of it.
struct PongEvent {
    std::int64_t t = 0;
    std::optional<std::uint64_t> tSrvNs;

    static PongEvent readJson(JsonObjectReader& reader);
    // Required and defaulted fields always, optional ones only when present.
    void writeJson(JsonObjectWriter& writer) const;

    auto fields() const { return std::tie(t, tSrvNs); }
    friend bool operator==(const PongEvent& a, const PongEvent& b);
};

}  // namespace veska
