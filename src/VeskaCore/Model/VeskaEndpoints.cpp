/*
 * Builds the service's URLs from one base URL, and the headers for opening its WebSocket. The
 * three URL methods share derive, which picks the path and the scheme by Target and falls back in
 * steps so that it can return a URL in every case. The built-in origin serves both as the default
 * base URL and as the Origin header.
 */
#include "VeskaCore/Model/VeskaEndpoints.h"

#include <cstdlib>
#include <optional>
#include <string>

#include "VeskaCore/Model/ApiCompat.h"

#ifndef VESKA_DEFAULT_ORIGIN
#error "VESKA_DEFAULT_ORIGIN must be defined by the build (see src/VeskaCore/CMakeLists.txt)"
#endif

namespace veska {
namespace {

enum class Target { stream, status, ping };

// An empty optional equals none of these literals, so an absent scheme falls through to wss for
// the stream and stays absent for the other targets.
std::optional<std::string> mappedScheme(const std::optional<std::string>& scheme, Target target) {
    if (target == Target::stream) {
        if (scheme == "http" || scheme == "ws") {
            return std::string("ws");
        }
        return std::string("wss");
    }
    if (scheme == "ws") {
        return std::string("http");
    }
    if (scheme == "wss") {
        return std::string("https");
    }
    return scheme;
}

Url derive(const Url& base, Target target) {
    std::string_view suffix;
    switch (target) {
        case Target::stream:
            suffix = "/api/v1/stream";
            break;
        case Target::status:
            suffix = "/api/v1/status";
            break;
        case Target::ping:
            suffix = "/api/v1/ping";
            break;
    }
    Url::Components parts = base.components();
    parts.scheme = mappedScheme(parts.scheme, target);
    // Each suffix starts with a slash, so one at the end of the base path is removed first:
    // "/veska/" gives "/veska/api/v1/stream", without a double slash.
    if (parts.path.ends_with('/')) {
        parts.path.pop_back();
    }
    parts.path += suffix;
    if (auto rebuilt = Url::fromComponents(parts)) {
        return *std::move(rebuilt);
    }
    if (auto appended = base.appendingPathComponent(suffix.substr(1))) {
        return *std::move(appended);
    }
    return base;
}

}  // namespace

const std::string_view VeskaEndpoints::originHeaderValue = VESKA_DEFAULT_ORIGIN;

const Url& VeskaEndpoints::defaultBaseURL() {
    // Parsed once, on the first call; C++ makes this initialization safe when threads race for it.
    static const Url url = [] {
        auto parsed = Url::parse(originHeaderValue);
        // The build checks the configured origin; a text that still does not parse is a broken build.
        if (!parsed || !parsed->schemeIs("https") || !parsed->host() || !parsed->path().empty()) {
            std::abort();
        }
        return *std::move(parsed);
    }();
    return url;
}

Url VeskaEndpoints::streamURL() const { return derive(baseURL_, Target::stream); }
Url VeskaEndpoints::statusURL() const { return derive(baseURL_, Target::status); }
Url VeskaEndpoints::pingURL() const { return derive(baseURL_, Target::ping); }

// The map is taken by value, so the caller's own copy is untouched. A plain insert would let a
// caller's Origin win.
HttpHeaders VeskaEndpoints::makeWebSocketHeaders(HttpHeaders additionalHeaders) {
    additionalHeaders.insert_or_assign(std::string(originHeaderName), std::string(originHeaderValue));
    additionalHeaders.insert_or_assign(std::string(ApiCompat::headerName), std::string(ApiCompat::headerValue));
    return additionalHeaders;
}

}  // namespace veska
