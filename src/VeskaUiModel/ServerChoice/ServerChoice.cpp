/*
 * Picks the server URL and builds the status request from it. The environment's value and the
 * settings' text both go through parsedServer(), so an empty or unparsable one gives way to the
 * next choice instead of ending the search. statusRequest() resolves the address through base()
 * and then adds its two headers.
 */
#include "VeskaUiModel/ServerChoice/ServerChoice.h"

#include "VeskaCore/Model/ApiCompat.h"
#include "VeskaCore/Model/VeskaEndpoints.h"

namespace veska {

namespace server_choice_detail {

// An empty text is a valid relative reference to the URL parser, but names no server.
std::optional<Url> parsedServer(std::string_view text) {
    if (text.empty()) {
        return std::nullopt;
    }
    return Url::parse(text);
}

}  // namespace server_choice_detail

std::optional<Url> ServerChoice::override(const std::map<std::string, std::string>& environment) {
    // The map compares plain std::string keys, so find() needs the view converted first.
    const auto found = environment.find(std::string(overrideKey));
    if (found == environment.end()) {
        return std::nullopt;
    }
    return server_choice_detail::parsedServer(found->second);
}

Url ServerChoice::base(const std::optional<Url>& override, std::string_view settingsURL) {
    if (override) {
        return *override;
    }
    if (std::optional<Url> fromSettings = server_choice_detail::parsedServer(settingsURL)) {
        return *std::move(fromSettings);
    }
    return VeskaEndpoints::defaultBaseURL();
}

StatusRequest ServerChoice::statusRequest(const std::optional<Url>& override, std::string_view settingsURL) {
    StatusRequest request{VeskaEndpoints(base(override, settingsURL)).statusURL(), "GET", std::chrono::seconds(60), {}};
    // The value is constant, so choosing another server changes the address but not this header.
    request.headers.emplace(VeskaEndpoints::originHeaderName, VeskaEndpoints::originHeaderValue);
    request.headers.emplace(ApiCompat::headerName, ApiCompat::headerValue);
    return request;
}

}  // namespace veska
