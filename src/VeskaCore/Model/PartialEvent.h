#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "VeskaCore/Support/Json.h"

namespace veska {

// One engine's running guess at the words of the current stretch.
// The body of a "partial" message; the discriminator is not part of it.
struct PartialEvent {
    std::string engine;
    std::uint32_t idx = 0;
    std::string text;
    std::optional<bool> oracle;

    static PartialEvent readJson(JsonObjectReader& reader);
    // Required and defaulted fields always, optional ones only when present.
    void writeJson(JsonObjectWriter& writer) const;

    auto fields() const { return std::tie(engine, idx, text, oracle); }
    friend bool operator==(const PartialEvent& a, const PartialEvent& b);
};

}  // namespace veska
