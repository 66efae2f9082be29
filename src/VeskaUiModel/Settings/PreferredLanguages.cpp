/*
 * Turns locale variables into language tags. fromProcess supplies getenv as the lookup,
 * fromEnvironment picks the deciding variable and splits it at colons, and tagOfLocale cleans each
 * piece or rejects it.
 */
#include "VeskaUiModel/Settings/PreferredLanguages.h"

#include <array>
#include <cstdlib>

namespace veska {

std::optional<std::string> PreferredLanguages::tagOfLocale(std::string_view localeName) {
    // When a mark is absent, find returns npos and substr keeps the whole name. "de_DE.UTF-8@euro"
    // becomes "de_DE" here and "de-DE" below.
    std::string_view name = localeName.substr(0, localeName.find('@'));
    name = name.substr(0, name.find('.'));
    if (name.empty() || name == "C" || name == "POSIX") {
        return std::nullopt;
    }
    std::string tag(name);
    for (char& c : tag) {
        if (c == '_') {
            c = '-';
        }
    }
    // A name such as "_DE" has a region but no language.
    if (tag.front() == '-') {
        return std::nullopt;
    }
    return tag;
}

std::vector<std::string> PreferredLanguages::fromEnvironment(const Lookup& lookup) {
    static constexpr std::array<std::string_view, 4> kVariables{"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};
    for (std::string_view variable : kVariables) {
        const std::optional<std::string> value = lookup(variable);
        if (!value || value->empty()) {
            continue;
        }
        std::vector<std::string> tags;
        std::string_view rest = *value;
        while (!rest.empty()) {
            const std::size_t colon = rest.find(':');
            if (std::optional<std::string> tag = tagOfLocale(rest.substr(0, colon))) {
                tags.push_back(std::move(*tag));
            }
            rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
        }
        // Returned even when empty: LANGUAGE="C" ends the search with no tags, and LANG is not
        // consulted.
        return tags;
    }
    return {};
}

std::vector<std::string> PreferredLanguages::fromProcess() {
    return fromEnvironment([](std::string_view name) -> std::optional<std::string> {
        const char* value = std::getenv(std::string(name).c_str());
        if (value == nullptr) {
            return std::nullopt;
        }
        return std::string(value);
    });
}

}  // namespace veska
