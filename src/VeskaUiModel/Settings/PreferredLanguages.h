#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veska {

// The user's preferred languages as the locale environment names them, most preferred first, as language
// tags ("de-DE", "pt-BR", "sr-Latn"): the input of AppSettings::firstLaunchLanguages.
struct PreferredLanguages {
    using Lookup = std::function<std::optional<std::string>(std::string_view name)>;

    // The first of LANGUAGE, LC_ALL, LC_MESSAGES and LANG that is set and not empty decides; LANGUAGE may
    // list several, separated by colons. Encodings (".UTF-8") and modifiers ("@euro") are dropped; "C",
    // "POSIX" and their encoding variants name no language. Pure over the lookup.
    static std::vector<std::string> fromEnvironment(const Lookup& lookup);

    // The same over the process environment. Reads getenv, so call it on the thread that owns the
    // environment (start-up, before other threads may call setenv).
    static std::vector<std::string> fromProcess();

    // One locale name as a language tag, or none for C/POSIX and names with no language part.
    static std::optional<std::string> tagOfLocale(std::string_view localeName);
};

}  // namespace veska
