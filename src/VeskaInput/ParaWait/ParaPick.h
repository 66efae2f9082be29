#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "VeskaInput/ParaWait/ParaTarget.h"

namespace veska {

// The text chosen after the paragraph wait. Plain value.
struct ParaPick {
    ParaTarget target = ParaTarget::flat;
    std::string text;
    // [start, end) pairs of UTF-16 offsets into text.
    std::vector<std::vector<std::int64_t>> uncertain;
    // The paragraph text was taken.
    bool applied = false;
    // How long the pick waited.
    std::uint64_t waitedMs = 0;

    // "para target=paragraphs applied=true waited=350ms (u16=42)"; the length counts UTF-16 units of text.
    std::string logLine() const;

    friend bool operator==(const ParaPick&, const ParaPick&) = default;
};

}  // namespace veska
