#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "VeskaCore/Support/Json.h"

namespace veska {

// Text fused from several segments, replacing them in the transcript.
// The body of a "fused" message; the discriminator is not part of it.
struct FusedEvent {
    std::uint32_t callIndex = 0;
    std::vector<std::uint32_t> segmentIds;
    std::string text;
    std::optional<std::string> fusedSource;
    std::optional<double> estT0;
    std::optional<double> estT1;
    std::optional<std::string> lang;

    static FusedEvent readJson(JsonObjectReader& reader);
    // Required and defaulted fields always, optional ones only when present.
    void writeJson(JsonObjectWriter& writer) const;

    auto fields() const { return std::tie(callIndex, segmentIds, text, fusedSource, estT0, estT1, lang); }
    friend bool operator==(const FusedEvent& a, const FusedEvent& b);
};

}  // namespace veska
