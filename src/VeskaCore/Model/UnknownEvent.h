#pragma once

#include <string>
#include <string_view>

namespace veska {

// A message whose kind this client does not know, or that names no kind at all. Not a failure: newer services
// may send kinds that older clients skip.
struct UnknownEvent {
    static constexpr std::string_view missingDiscriminator = "missing_discriminator";

    // The kind exactly as received (the empty text included), or "missing_discriminator".
    std::string kind;

    friend bool operator==(const UnknownEvent& a, const UnknownEvent& b);
};

}  // namespace veska
