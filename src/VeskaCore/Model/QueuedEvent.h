#pragma once

#include <cstdint>
#include <optional>
#include <tuple>

#include "VeskaCore/Support/Json.h"

namespace veska {

// The take waits for a free recogniser: its place in the queue and the service's load.
// The body of a "queued" message; the discriminator is not part of it.
struct QueuedEvent {
    std::uint32_t position = 0;
    std::uint32_t ahead = 0;
    std::optional<std::uint32_t> active;
    std::optional<std::uint32_t> maxActive;
    std::optional<std::uint64_t> tSrvNs;

    static QueuedEvent readJson(JsonObjectReader& reader);
    // Required and defaulted fields always, optional ones only when present.
    void writeJson(JsonObjectWriter& writer) const;

    auto fields() const { return std::tie(position, ahead, active, maxActive, tSrvNs); }
    friend bool operator==(const QueuedEvent& a, const QueuedEvent& b);
};

}  // namespace veska
