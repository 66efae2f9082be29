#pragma once

#include <optional>
#include <string_view>

namespace veska {

// Why a take ended without usable paragraph text.
enum class ParaMiss {
    mismatch,  // the paragraph text does not match the final text, or is empty once trimmed
    closed,    // the connection closed or failed while the paragraph text was awaited
    timeout,   // the paragraph text did not arrive in time
    newTake,   // a new take started while the paragraph text was awaited
};

// "mismatch", "closed", "timeout", "new-take".
std::string_view rawValue(ParaMiss miss);
// Exact match of a raw value; any other text gives none.
std::optional<ParaMiss> paraMissFromRawValue(std::string_view raw);

}  // namespace veska
