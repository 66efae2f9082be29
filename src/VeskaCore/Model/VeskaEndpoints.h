#pragma once

#include <string_view>

#include "VeskaCore/Support/HttpHeaders.h"
#include "VeskaCore/Support/Url.h"

namespace veska {

// The dictation service's base URL (scheme, host, optional port and path prefix) and the URLs and headers
// derived from it. A plain immutable value: no derivation does I/O or fails. When a derived URL cannot be
// rebuilt from components, it is the base URL with the path component appended and its scheme unchanged.
class VeskaEndpoints {
public:
    explicit VeskaEndpoints(Url baseURL) : baseURL_(std::move(baseURL)) {}

    const Url& baseURL() const { return baseURL_; }

    // WebSocket URL of the stream: http becomes ws, https becomes wss, ws stays, any other (or no) scheme
    // becomes wss; the scheme is compared exactly, so "HTTP" also becomes wss.
    Url streamURL() const;
    // HTTP URL of the status document: ws becomes http, wss becomes https, every other scheme stays.
    Url statusURL() const;
    Url pingURL() const;

    // The built-in service origin, chosen at configure time (VESKA_DEFAULT_ORIGIN): an https URL with a host
    // and no path.
    static const Url& defaultBaseURL();

    static constexpr std::string_view originHeaderName = "Origin";
    // The built-in origin as text: scheme and host (and port, if configured), no path, no trailing slash.
    static const std::string_view originHeaderValue;

    // The caller's headers with "Origin" and the API header set, replacing entries of exactly those names
    // (names are case-sensitive, so an "origin" entry stays beside "Origin"). The Origin is always the
    // built-in one, whatever the base URL; callable on an instance too, with the same result.
    static HttpHeaders makeWebSocketHeaders(HttpHeaders additionalHeaders);

    friend bool operator==(const VeskaEndpoints&, const VeskaEndpoints&) = default;

private:
    Url baseURL_;
};

}  // namespace veska
