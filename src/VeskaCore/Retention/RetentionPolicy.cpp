/*
 * Converts policies to their stored strings and back; parsing searches the list of cases through
 * rawValue(), so each spelling lives in one switch.
 */
#include "VeskaCore/Retention/RetentionPolicy.h"

namespace veska {

// A case left out here would still be written by rawValue() but refused by fromRawValue().
std::array<RetentionPolicy, 4> RetentionPolicy::allCases() { return {untilText, hours24, days30, untilDeleted}; }

std::optional<RetentionPolicy> RetentionPolicy::fromRawValue(std::string_view rawValue) {
    for (RetentionPolicy policy : allCases()) {
        if (policy.rawValue() == rawValue) {
            return policy;
        }
    }
    return std::nullopt;
}

std::string_view RetentionPolicy::rawValue() const {
    switch (value_) {
        case Case::untilText:
            return "untilText";
        case Case::hours24:
            return "hours24";
        case Case::days30:
            return "days30";
        case Case::untilDeleted:
            return "untilDeleted";
    }
    return {};
}

}  // namespace veska
