#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "VeskaCore/Model/LenientPair.h"
#include "VeskaCore/Support/Json.h"

namespace veska {

// The final text laid out in paragraphs. Malformed breaks or uncertain ranges never fail the message.
// The body of a "para" message; the discriminator is not part of it.
struct ParaEvent {
    std::string text;
    std::optional<std::vector<std::int64_t>> breaks;
    std::optional<PairList> uncertain;

    static ParaEvent readJson(JsonObjectReader& reader);

    auto fields() const { return std::tie(text, breaks, uncertain); }
    friend bool operator==(const ParaEvent& a, const ParaEvent& b);
};

}  // namespace veska
