/*
 * Judges from either a decoded status document or the raw body of a refused upgrade whether the
 * service has moved past the major this client speaks. Both paths end in an ApiInfo, whose
 * constructor filters the update URL and message.
 */
#include "VeskaCore/Model/ApiCompat.h"

#include "VeskaCore/Model/VeskaEndpoints.h"
#include "VeskaCore/Support/Json.h"

namespace veska {
namespace {

struct StreamRejectResponse {
    std::optional<std::string> error;
    std::optional<std::int64_t> major;
    std::optional<std::string> updateURL;
    std::optional<std::string> message;

    static StreamRejectResponse readJson(JsonObjectReader& reader) {
        StreamRejectResponse response;
        response.error = reader.optional<std::string>("error");
        response.major = reader.optional<std::int64_t>("major");
        response.updateURL = reader.optional<std::string>("update_url");
        response.message = reader.optional<std::string>("message");
        return response;
    }
};

}  // namespace

const std::string& ApiCompat::defaultUpdateURL() {
    // Built on the first call and kept until exit, so the returned reference stays valid.
    static const std::string url = "https://" + VeskaEndpoints::defaultBaseURL().host().value() + "/docs/macos";
    return url;
}

ApiCompat::Verdict ApiCompat::verdict(const ServerStatus& status) {
    if (status.api && status.api->major() > supportedMajor) {
        return Outdated{*status.api};
    }
    return Supported{};
}

std::optional<ApiInfo> ApiCompat::outdated(std::string_view streamRejectBody) {
    auto decoded = decodeJsonRecord<StreamRejectResponse>(streamRejectBody);
    if (!decoded) {
        return std::nullopt;
    }
    StreamRejectResponse& body = *decoded;
    // Either sign is enough: {"major":2} counts without an error, and
    // {"error":"client_outdated","major":1} counts despite its major. An absent error compares
    // unequal.
    const bool saysOutdated = body.error == clientOutdatedError || (body.major && *body.major > supportedMajor);
    if (!saysOutdated) {
        return std::nullopt;
    }
    // A major that was sent is kept even when it is not above supportedMajor; only a missing one
    // becomes 2.
    return ApiInfo(body.major.value_or(supportedMajor + 1), std::move(body.updateURL), std::move(body.message));
}

}  // namespace veska
