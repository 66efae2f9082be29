#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "VeskaCore/Support/Json.h"

namespace veska {

// One engine cut a stretch of audio for recognition.
// The body of a "chunk" message; the discriminator is not part of it.
struct ChunkEvent {
    std::string engine;
    std::uint32_t idx = 0;
    double t0 = 0;
    double t1 = 0;
    bool final = false;
    std::optional<std::uint64_t> tSrvCutNs;
    std::optional<double> lagMs;

    static ChunkEvent readJson(JsonObjectReader& reader);
    // Required and defaulted fields always, optional ones only when present.
    void writeJson(JsonObjectWriter& writer) const;

    auto fields() const { return std::tie(engine, idx, t0, t1, final, tSrvCutNs, lagMs); }
    friend bool operator==(const ChunkEvent& a, const ChunkEvent& b);
};

}  // namespace veska
