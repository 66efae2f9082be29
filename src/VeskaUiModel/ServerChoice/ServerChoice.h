#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "VeskaCore/Support/Url.h"
#include "VeskaUiModel/ServerChoice/StatusRequest.h"

namespace veska {

// Which service origin takes and status checks use: the environment's override wins over the settings' server
// URL, which wins over the built-in origin. Pure functions; any thread.
struct ServerChoice {
    static constexpr std::string_view overrideKey = "VESKA_SERVER";

    // The environment's override parsed as a URL; none when the variable is absent, empty, or not a URL.
    static std::optional<Url> override(const std::map<std::string, std::string>& environment);

    // The override; else the settings' text when it is a non-empty URL; else the built-in origin. Any URL
    // that parses is taken as it stands: a wrong address fails the take, not the choice.
    static Url base(const std::optional<Url>& override, std::string_view settingsURL);

    // GET of the status document under base(), 60 s timeout, with exactly the "Origin" header of the built-in
    // origin and the API-version header.
    static StatusRequest statusRequest(const std::optional<Url>& override, std::string_view settingsURL);
};

}  // namespace veska
