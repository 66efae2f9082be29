#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "VeskaCore/Support/Json.h"

namespace veska {

// The language the service identified, with its probability.
// The body of a "lang" message; the discriminator is not part of it.
struct LangEvent {
    std::string lang;
    double p = 0;
    double t = 0;
    std::string src;
    std::optional<std::uint64_t> ms;

    static LangEvent readJson(JsonObjectReader& reader);
    // Required and defaulted fields always, optional ones only when present.
    void writeJson(JsonObjectWriter& writer) const;

    auto fields() const { return std::tie(lang, p, t, src, ms); }
    friend bool operator==(const LangEvent& a, const LangEvent& b);
};

}  // namespace veska
