/*
 * Checks which server address the application uses and the status request built from it. The
 * environment override is read first, then the address from the settings, then the built-in
 * origin; a candidate that is empty or does not parse gives way to the next. The request tests
 * feed the same override and settings text to statusRequest, which turns the chosen base into an
 * HTTP URL with fixed headers.
 */
#include "VeskaUiModel/ServerChoice/ServerChoice.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "VeskaCore/Model/VeskaEndpoints.h"

namespace veska {
namespace server_choice_test {

using Environment = std::map<std::string, std::string>;

// Chains the two steps as one decision: override gives an empty optional unless VESKA_SERVER holds
// a usable URL, and base then falls through to the settings text.
std::string chosen(const Environment& environment, const std::string& settingsURL) {
    return ServerChoice::base(ServerChoice::override(environment), settingsURL).toString();
}

TEST(ServerChoiceTest, EnvironmentThenSettingsThenBuiltIn) {
    const std::string builtIn = VeskaEndpoints::defaultBaseURL().toString();
    struct Row {
        const char* name;
        Environment environment;
        std::string settingsURL;
        std::string expected;
    };
    const Row rows[] = {
        {"override wins over settings",
         {{"VESKA_SERVER", "ws://127.0.0.1:8080"}},
         "https://settings.example",
         "ws://127.0.0.1:8080"},
        {"an empty override leaves it to the settings",
         {{"VESKA_SERVER", ""}},
         "https://settings.example",
         "https://settings.example"},
        {"an override that is not a URL leaves it to the settings",
         {{"VESKA_SERVER", "not a url"}},
         "https://settings.example",
         "https://settings.example"},
        {"other variables do not count",
         {{"VESKA_SERVER_X", "https://x.example"}},
         "https://settings.example",
         "https://settings.example"},
        {"settings alone", {}, "wss://self-hosted.example:8443/base", "wss://self-hosted.example:8443/base"},
        {"empty settings give the built-in origin", {}, "", builtIn},
        {"settings that do not parse give the built-in origin", {}, " https://padded.example", builtIn},
        {"no check beyond parsing: a relative text is taken", {}, "localhost", "localhost"},
        {"an override with empty settings", {{"VESKA_SERVER", "http://[::1]:9000"}}, "", "http://[::1]:9000"},
    };
    // Texts are compared rather than parsed URLs, so a chosen address must also come back
    // unaltered, with its port, path and IPv6 brackets.
    for (const Row& row : rows) {
        EXPECT_EQ(chosen(row.environment, row.settingsURL), row.expected) << row.name;
    }
    EXPECT_FALSE(ServerChoice::override({}).has_value());
    EXPECT_FALSE(ServerChoice::override({{"VESKA_SERVER", ""}}).has_value());
}

TEST(ServerChoiceTest, StatusRequestCarriesExactlyTheTwoHeaders) {
    const StatusRequest request = ServerChoice::statusRequest(std::nullopt, "wss://svc.example/prefix/");
    // The WebSocket scheme becomes its HTTP counterpart, wss to https and ws to http. The base
    // path is kept, and its trailing slash is not doubled when the API path is added.
    EXPECT_EQ(request.url.toString(), "https://svc.example/prefix/api/v1/status");
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.timeout, std::chrono::seconds(60));
    const HttpHeaders expected{{"Origin", std::string(VeskaEndpoints::originHeaderValue)}, {"X-Veska-Api", "1"}};
    EXPECT_EQ(request.headers, expected);

    // The override also wins over the settings address here, and its port survives the change from
    // ws to http.
    const StatusRequest overridden = ServerChoice::statusRequest(
        ServerChoice::override({{"VESKA_SERVER", "ws://127.0.0.1:8080"}}), "wss://svc.example");
    EXPECT_EQ(overridden.url.toString(), "http://127.0.0.1:8080/api/v1/status");
    EXPECT_EQ(overridden.headers, expected) << "the Origin stays the built-in one for every server";

    // With neither an override nor a settings text, the API path goes directly onto the built-in
    // origin.
    const StatusRequest builtIn = ServerChoice::statusRequest(std::nullopt, "");
    EXPECT_EQ(builtIn.url.toString(), VeskaEndpoints::defaultBaseURL().toString() + "/api/v1/status");
}

}  // namespace server_choice_test
}  // namespace veska
