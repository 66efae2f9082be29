/*
 * Turns a bundle identifier into argument lists for the reset tool and runs them through a
 * function the caller supplies. Each list is built from what validated() returns, so an identifier
 * that fails the check never reaches the runner. perform() prepares the single reset and the
 * per-service ones before it runs anything, and works through the latter only when the single one
 * fails.
 */
#include "VeskaUiModel/PermissionReset/PermissionReset.h"

#include <algorithm>

namespace veska {

std::string_view PermissionReset::rawValue(Outcome outcome) {
    switch (outcome) {
        case Outcome::done:
            return "done";
        case Outcome::partial:
            return "partial";
        case Outcome::refused:
            return "refused";
    }
    return "refused";
}

std::optional<std::string> PermissionReset::validated(const std::optional<std::string>& bundleId) {
    // Comparing sizes with <= also refuses the bare prefix, which starts with itself but has
    // nothing after it.
    if (!bundleId || bundleId->size() <= ownPrefix.size() || !bundleId->starts_with(ownPrefix)) {
        return std::nullopt;
    }
    // Explicit ranges keep the answer independent of the locale, which std::isalnum would not.
    const bool plain = std::all_of(bundleId->begin(), bundleId->end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
    });
    if (!plain) {
        return std::nullopt;
    }
    return bundleId;
}

std::optional<PermissionReset::Arguments> PermissionReset::allArguments(const std::optional<std::string>& bundleId) {
    const std::optional<std::string> id = validated(bundleId);
    if (!id) {
        return std::nullopt;
    }
    return Arguments{"reset", "All", *id};
}

std::optional<std::vector<PermissionReset::Arguments>> PermissionReset::fallbackArguments(
    const std::optional<std::string>& bundleId) {
    const std::optional<std::string> id = validated(bundleId);
    if (!id) {
        return std::nullopt;
    }
    std::vector<Arguments> lists;
    for (const std::string_view service : fallbackServices) {
        lists.push_back(Arguments{"reset", std::string(service), *id});
    }
    return lists;
}

PermissionReset::Outcome PermissionReset::perform(const std::optional<std::string>& bundleId, const Runner& run) {
    const std::optional<Arguments> all = allArguments(bundleId);
    const std::optional<std::vector<Arguments>> fallback = fallbackArguments(bundleId);
    if (!all || !fallback) {
        return Outcome::refused;
    }
    if (run(*all) == 0) {
        return Outcome::done;
    }
    // Can only fall from true to false, so a later success never hides an earlier failure: exit
    // statuses 0, 1, 0, 0 run all four resets and give partial.
    bool allSucceeded = true;
    for (const Arguments& arguments : *fallback) {
        if (run(arguments) != 0) {
            allSucceeded = false;
        }
    }
    return allSucceeded ? Outcome::done : Outcome::partial;
}

}  // namespace veska
