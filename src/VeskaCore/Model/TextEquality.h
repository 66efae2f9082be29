#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "VeskaCore/Support/Unicode.h"

// Equality of the model's texts as the service's records define it: by canonical equivalence, so that "é" and
// "e\u0301" are the same text. Lists compare element by element; maps as sets of key and value pairs.
namespace veska::text_equality {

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
            if (value == otherValue && equal(key, otherKey)) {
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

}  // namespace veska::text_equality
