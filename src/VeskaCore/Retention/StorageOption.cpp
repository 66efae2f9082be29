/*
 * Maps storage options to their stored strings and back, with rawValue() as the one table that
 * parsing searches.
 */
#include "VeskaCore/Retention/StorageOption.h"

namespace veska {

std::array<StorageOption, 3> StorageOption::allCases() { return {keepNothing, keepTextOnly, keepTextAndAudio}; }

std::optional<StorageOption> StorageOption::fromRawValue(std::string_view rawValue) {
    // Whole strings are compared, so "keepText" matches nothing although two names begin with it.
    for (StorageOption option : allCases()) {
        if (option.rawValue() == rawValue) {
            return option;
        }
    }
    return std::nullopt;
}

std::string_view StorageOption::rawValue() const {
    switch (value_) {
        case Case::keepNothing:
            return "keepNothing";
        case Case::keepTextOnly:
            return "keepTextOnly";
        case Case::keepTextAndAudio:
            return "keepTextAndAudio";
    }
    // Reached only by a value cast from outside the enumerators.
    return {};
}

}  // namespace veska
