#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

namespace veska {

// Ranges of uncertain words as the service sends them: a list of two-element lists of int64.
using PairList = std::vector<std::vector<std::int64_t>>;

// One element of an "uncertain" array, read so that it never fails the message: an element that is not an
// array of at least two whole numbers below 10^15 in magnitude yields no pair. Elements past the second are
// never read, so [3, 9, true] is the pair [3, 9].
struct LenientPair {
    std::optional<std::vector<std::int64_t>> value;

    static LenientPair read(const nlohmann::json& element);

    // The uncertain-list rule: missing, null or not an array gives absent; otherwise the pairs of the
    // elements that yield one, in order (possibly none, which is present and empty).
    static std::optional<PairList> readList(const nlohmann::json* member);
};

}  // namespace veska
