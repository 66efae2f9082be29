#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "VeskaCore/Model/ApiInfo.h"
#include "VeskaCore/Model/ServerStatus.h"

namespace veska {

// The API agreement with the dictation service: the major version this client speaks, how it says so, and
// how the service's answers are judged against it. Pure functions; safe from any thread.
struct ApiCompat {
    static constexpr std::int64_t supportedMajor = 1;
    static constexpr std::string_view headerName = "X-Veska-Api";
    static constexpr std::string_view headerValue = "1";
    static_assert(supportedMajor == 1 && headerValue == "1", "headerValue is the decimal text of supportedMajor");
    // The "error" of a refused stream upgrade's body that says this client is too old (exact, case-sensitive).
    // Transports pass it on as the close reason of an HTTP 426 refusal and the take fails with it as its code.
    static constexpr std::string_view clientOutdatedError = "client_outdated";

    // "https://<host of the built-in service origin>/docs/macos": no port, query or fragment.
    static const std::string& defaultUpdateURL();

    // The notice taken when the service says this client is outdated but not how: the next major, no update
    // URL, no message.
    static ApiInfo defaultOutdatedInfo() { return ApiInfo(supportedMajor + 1, std::nullopt, std::nullopt); }

    struct Outdated {
        ApiInfo info;
        friend bool operator==(const Outdated&, const Outdated&) = default;
    };
    struct Supported {
        friend bool operator==(Supported, Supported) = default;
    };
    using Verdict = std::variant<Outdated, Supported>;

    // Outdated with the document's ApiInfo, unchanged, when its major is above supportedMajor; otherwise (no
    // api, or a major of 1 or below) supported. No other field is read.
    static Verdict verdict(const ServerStatus& status);

    // Reads the JSON body of a refused stream upgrade (HTTP 426). An ApiInfo when the body says
    // clientOutdatedError as "error" or names a major above supportedMajor; none when it does not, or when it is not
    // a JSON object whose members "error", "major", "update_url" and "message" are absent, null or of their
    // type. A missing major counts as supportedMajor + 1.
    static std::optional<ApiInfo> outdated(std::string_view streamRejectBody);
};

}  // namespace veska
