/*
 * Extracts integer pairs from loosely formed JSON, dropping what does not fit instead of reporting
 * an error.
 */
#include "VeskaCore/Model/LenientPair.h"

#include <cmath>

namespace veska {

LenientPair LenientPair::read(const nlohmann::json& element) {
    if (!element.is_array()) {
        return {};
    }
    std::vector<std::int64_t> pair;
    pair.reserve(2);
    for (const auto& number : element) {
        if (pair.size() == 2) {
            break;
        }
        if (!number.is_number()) {
            return {};
        }
        // Every number is judged as a double, so 2.0 counts as 2 and huge integers fail the magnitude bound.
        const double x = number.get<double>();
        // The negated comparison also rejects NaN, and bounding the magnitude first keeps the cast
        // below within int64. 2.5 fails since truncation gives 2.
        if (!(std::fabs(x) < 1e15) || std::trunc(x) != x) {
            return {};
        }
        pair.push_back(static_cast<std::int64_t>(x));
    }
    // Catches arrays that ran out early, such as [] or [7].
    if (pair.size() != 2) {
        return {};
    }
    return {std::move(pair)};
}

std::optional<PairList> LenientPair::readList(const nlohmann::json* member) {
    if (member == nullptr || !member->is_array()) {
        return std::nullopt;
    }
    PairList pairs;
    for (const auto& element : *member) {
        // A bad element costs only itself: [[0, 4], 5, [6, 9]] gives [[0, 4], [6, 9]].
        if (LenientPair pair = read(element); pair.value) {
            pairs.push_back(std::move(*pair.value));
        }
    }
    return pairs;
}

}  // namespace veska
