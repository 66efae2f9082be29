#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "VeskaCore/Model/LenientPair.h"
#include "VeskaCore/Support/Json.h"

namespace veska {

// The take's final transcript. Malformed uncertain ranges never fail the message: bad pairs are dropped.
// The body of a "final" message; the discriminator is not part of it.
struct FinalEvent {
    std::string text;
    std::optional<std::uint32_t> nFrames;
    std::optional<std::uint64_t> nSamples;
    std::optional<std::string> lang;
    std::optional<std::vector<std::string>> langsUsed;
    std::optional<PairList> uncertain;
    std::optional<bool> fastPath;
    std::optional<bool> empty;
    std::optional<bool> truncated;

    static FinalEvent readJson(JsonObjectReader& reader);
    // Required and defaulted fields always, optional ones only when present.
    void writeJson(JsonObjectWriter& writer) const;

    auto fields() const {
        return std::tie(text, nFrames, nSamples, lang, langsUsed, uncertain, fastPath, empty, truncated);
    }
    friend bool operator==(const FinalEvent& a, const FinalEvent& b);
};

}  // namespace veska
