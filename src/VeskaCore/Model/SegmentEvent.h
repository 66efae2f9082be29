#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>

#include "VeskaCore/Support/Json.h"

namespace veska {

// A settled stretch of transcript with its times and, per engine, what each heard.
// The body of a "segment" message; the discriminator is not part of it.
struct SegmentEvent {
    std::uint32_t idx = 0;
    std::string text;
    double t0 = 0;
    double t1 = 0;
    std::optional<double> estT0;
    std::optional<double> estT1;
    std::optional<std::string> lang;
    std::optional<std::map<std::string, std::string>> engineTexts;

    static SegmentEvent readJson(JsonObjectReader& reader);
    // Required and defaulted fields always, optional ones only when present.
    void writeJson(JsonObjectWriter& writer) const;

    auto fields() const { return std::tie(idx, text, t0, t1, estT0, estT1, lang, engineTexts); }
    friend bool operator==(const SegmentEvent& a, const SegmentEvent& b);
};

}  // namespace veska
