#pragma once

#include <cstdint>
#include <optional>

namespace veska {

// The caret, selection and length of a text field at one moment, in UTF-16 code units. `location` and `length`
// come from one read and are both present or both absent; anything that could not be read is absent.
struct AXTextProbe {
    std::optional<std::int64_t> location;
    std::optional<std::int64_t> length;
    std::optional<std::int64_t> count;

    friend bool operator==(const AXTextProbe&, const AXTextProbe&) = default;
};

}  // namespace veska
