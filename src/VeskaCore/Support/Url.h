#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace veska {

// A URL or relative reference in the strict RFC 3986 syntax. Parsing accepts only printable ASCII: spaces,
// control characters, backslashes, raw non-ASCII, stray "%" and characters outside a component's set
// ("<", ">", "{", "^", a second "#"...) make the whole text fail. Components stay percent-encoded exactly as
// written; nothing is normalised, so toString() gives back the parsed text byte for byte.
//
// Url may carry credentials in its user info: log redactedString(), never toString().
// Immutable value; safe to share between threads.
class Url {
public:
    // Everything a URL is built from, as written (percent-encoded). An authority ("//...") is written when any
    // of userInfo, host and port is present; an authority with an empty host is kept (as in "file:///x").
    struct Components {
        std::optional<std::string> scheme;
        std::optional<std::string> userInfo;  // without the "@"
        std::optional<std::string> host;      // reg-name, IPv4, or an IP literal with its brackets
        std::optional<std::uint16_t> port;
        std::string path;
        std::optional<std::string> query;     // without the "?"
        std::optional<std::string> fragment;  // without the "#"

        friend bool operator==(const Components&, const Components&) = default;
    };

    static std::optional<Url> parse(std::string_view text);

    // Rebuilds a URL from components. Fails when a component holds a character its part may not hold, or when
    // the text would read back differently: a path that does not start with "/" after an authority, a path
    // starting with "//" without one, or a first path segment holding ":" without a scheme.
    static std::optional<Url> fromComponents(const Components& components);

    const Components& components() const { return components_; }

    // The scheme as written; compare with schemeIs() where letter case must not matter.
    const std::optional<std::string>& scheme() const { return components_.scheme; }
    // ASCII case-insensitive comparison with the scheme; false when there is none.
    bool schemeIs(std::string_view name) const;

    bool hasAuthority() const;
    const std::optional<std::string>& userInfo() const { return components_.userInfo; }
    // The host as written, IPv6 brackets kept; an empty host counts as none.
    std::optional<std::string> host() const;
    // The host without the brackets of an IP literal ("::1" for "[::1]"), for name resolution and TLS.
    std::optional<std::string> hostWithoutBrackets() const;
    bool hostIsIpLiteral() const;
    std::optional<std::uint16_t> port() const { return components_.port; }
    const std::string& path() const { return components_.path; }
    const std::optional<std::string>& query() const { return components_.query; }
    const std::optional<std::string>& fragment() const { return components_.fragment; }

    // The path with its query, as an HTTP request target ("/" when the path is empty).
    std::string requestTarget() const;

    // Appends one path component after a "/" (added unless the path already ends in one). The component is
    // percent-encoded wherever it holds a character a path may not hold; "/" inside it is kept.
    std::optional<Url> appendingPathComponent(std::string_view component) const;

    const std::string& toString() const { return text_; }
    // The text with any user info replaced by "***", for logs and error messages.
    std::string redactedString() const;

    friend bool operator==(const Url& a, const Url& b) { return a.text_ == b.text_; }

private:
    Url(std::string text, Components components) : text_(std::move(text)), components_(std::move(components)) {}

    std::string text_;
    Components components_;
};

}  // namespace veska
