#pragma once

#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "VeskaCore/Support/Unicode.h"

// Equality of the model's texts as the service's records define it: by canonical equivalence, so that "é" and
// "e\u0301" are the same text. Lists compare element by element; maps as sets of key and value pairs.
namespace veska::text_equality {

// Every other field compares by its own ==, so doubles compare numerically.
template <class T>
bool equal(const T& a, const T& b) {
    return a == b;
}

inline bool equal(const std::string& a, const std::string& b) { return unicode::canonicallyEquivalent(a, b); }

inline bool equal(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (!equal(a[i], b[i])) {
            return false;
        }
    }
    return true;
}

template <class T>
bool equal(const std::map<std::string, T>& a, const std::map<std::string, T>& b) {
    if (a == b) {
        return true;
    }
    if (a.size() != b.size()) {
        return false;
    }
    for (const auto& [key, value] : a) {
        bool found = false;
        for (const auto& [otherKey, otherValue] : b) {
            if (equal(value, otherValue) && equal(key, otherKey)) {
                found = true;
                break;
            }
        }
        if (!found) {
            return false;
        }
    }
    return true;
}

template <class T>
bool equal(const std::optional<T>& a, const std::optional<T>& b) {
    if (!a || !b) {
        return a.has_value() == b.has_value();
    }
    return equal(*a, *b);
}

// Records list their fields once, as a tuple of references, and compare through this.
template <class... A>
bool equalFields(const std::tuple<const A&...>& a, const std::tuple<const A&...>& b) {
    return [&]<std::size_t... I>(std::index_sequence<I...>) { return (equal(std::get<I>(a), std::get<I>(b)) && ...); }
    (std::index_sequence_for<A...>{});
}

}  // namespace veska::text_equality
