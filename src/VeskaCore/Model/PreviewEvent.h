#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "VeskaCore/Support/Json.h"

namespace veska {

// A quick look-ahead transcript of a window of recent audio; sealed once it will not change.
// The body of a "preview" message; the discriminator is not part of it.
struct PreviewEvent {
    std::uint32_t win = 0;
    std::string text;
    double t0 = 0;
    double t1 = 0;
    std::optional<std::string> engine;
    std::optional<double> latencyMs;
    bool sealed = false;
    std::optional<std::string> lang;

    static PreviewEvent readJson(JsonObjectReader& reader);
    // Required and defaulted fields always, optional ones only when present.
    void writeJson(JsonObjectWriter& writer) const;

    auto fields() const { return std::tie(win, text, t0, t1, engine, latencyMs, sealed, lang); }
    friend bool operator==(const PreviewEvent& a, const PreviewEvent& b);
};

}  // namespace veska
