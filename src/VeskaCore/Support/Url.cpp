/*
 * Splits a URL text into components by scanning for delimiters, checks each piece against the
 * characters allowed in it, and builds new URLs from components. Parsing goes through split(),
 * which does the cutting and validation, so a Url holds its text together with the pieces read
 * from it. fromComponents() runs the other way: serialise() writes a text, split() reads it back,
 * and the result counts only if both sets of components agree. appendingPathComponent() edits a
 * copy of the components and takes that same route.
 */
#include "VeskaCore/Support/Url.h"

#include <array>
#include <charconv>

namespace veska {
namespace {

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHexDigit(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool isUnreserved(char c) { return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~'; }
bool isSubDelim(char c) {
    switch (c) {
        case '!':
        case '$':
        case '&':
        case '\'':
        case '(':
        case ')':
        case '*':
        case '+':
        case ',':
        case ';':
        case '=':
            return true;
        default:
            return false;
    }
}
// "%" is not in this set: validEncoded() treats it as the start of an escape, and
// appendingPathComponent() relies on its absence to turn a literal "%" into "%25".
bool isPathChar(char c) { return isUnreserved(c) || isSubDelim(c) || c == ':' || c == '@'; }

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// True when every character is allowed by `allowed` or starts a well-formed percent escape.
template <class Allowed>
bool validEncoded(std::string_view text, Allowed allowed) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%') {
            // The length is tested first, so the two digits are read only when both exist: a text
            // ending in "%4" fails, one ending in "%41" passes.
            if (i + 2 >= text.size() || !isHexDigit(text[i + 1]) || !isHexDigit(text[i + 2])) {
                return false;
            }
            i += 2;
        } else if (!allowed(c)) {
            return false;
        }
    }
    return true;
}

bool validScheme(std::string_view text) {
    if (text.empty() || !isAlpha(text.front())) {
        return false;
    }
    for (char c : text) {
        if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') {
            return false;
        }
    }
    return true;
}

bool validUserInfo(std::string_view text) {
    return validEncoded(text, [](char c) { return isUnreserved(c) || isSubDelim(c) || c == ':'; });
}

bool validPath(std::string_view text) {
    return validEncoded(text, [](char c) { return isPathChar(c) || c == '/'; });
}

bool validQueryOrFragment(std::string_view text) {
    return validEncoded(text, [](char c) { return isPathChar(c) || c == '/' || c == '?'; });
}

// Needs exactly four decimal numbers of one to three digits, none above 255. "0" passes but "01"
// does not, and a trailing "." fails because the next round finds an empty number.
bool validIpv4(std::string_view text) {
    int parts = 0;
    std::size_t i = 0;
    while (true) {
        std::size_t start = i;
        while (i < text.size() && isDigit(text[i])) {
            ++i;
        }
        const std::size_t length = i - start;
        if (length == 0 || length > 3 || (length > 1 && text[start] == '0')) {
            return false;
        }
        int value = 0;
        for (std::size_t k = start; k < i; ++k) {
            value = value * 10 + (text[k] - '0');
        }
        if (value > 255) {
            return false;
        }
        ++parts;
        if (i == text.size()) {
            return parts == 4;
        }
        if (text[i] != '.' || parts == 4) {
            return false;
        }
        ++i;
    }
}

// Takes the address without brackets and counts its 16-bit groups, noting whether the one
// permitted "::" was seen; the count decides at the end. "fe80::1" gives two groups and a double
// colon, which is enough.
bool validIpv6(std::string_view text) {
    int groups = 0;
    bool sawDoubleColon = false;
    std::size_t i = 0;
    // A leading "::" has no group before it, so it is consumed here; each round of the loop
    // expects to start at a group.
    if (text.substr(0, 2) == "::") {
        sawDoubleColon = true;
        i = 2;
        if (i == text.size()) {
            return true;
        }
    } else if (!text.empty() && text.front() == ':') {
        return false;
    }
    while (i < text.size()) {
        std::size_t start = i;
        while (i < text.size() && isHexDigit(text[i])) {
            ++i;
        }
        // Decimal digits are also hex digits, so the scan has already run over the first IPv4
        // number; the check therefore goes back to `start`.
        if (i < text.size() && text[i] == '.') {
            // A trailing dotted IPv4 address stands for the last two groups.
            if (!validIpv4(text.substr(start))) {
                return false;
            }
            groups += 2;
            i = text.size();
            break;
        }
        const std::size_t length = i - start;
        if (length == 0 || length > 4) {
            return false;
        }
        ++groups;
        if (i == text.size()) {
            break;
        }
        if (text[i] != ':') {
            return false;
        }
        ++i;
        if (i < text.size() && text[i] == ':') {
            if (sawDoubleColon) {
                return false;
            }
            sawDoubleColon = true;
            // The text may end after "::", as in "1::", while a single ":" must be followed by
            // another group.
            ++i;
        } else if (i == text.size()) {
            return false;  // a single trailing ":"
        }
    }
    // "::" stands for at least one group, so at most seven can be written beside it; without it
    // all eight must be there.
    return sawDoubleColon ? groups <= 7 : groups == 8;
}

bool validIpFuture(std::string_view text) {
    // "v" 1*HEXDIG "." 1*( unreserved / sub-delims / ":" )
    if (text.size() < 4 || lowerAscii(text.front()) != 'v') {
        return false;
    }
    std::size_t i = 1;
    while (i < text.size() && isHexDigit(text[i])) {
        ++i;
    }
    if (i == 1 || i >= text.size() || text[i] != '.' || i + 1 == text.size()) {
        return false;
    }
    for (++i; i < text.size(); ++i) {
        if (!isUnreserved(text[i]) && !isSubDelim(text[i]) && text[i] != ':') {
            return false;
        }
    }
    return true;
}

bool validHost(std::string_view text) {
    if (!text.empty() && text.front() == '[') {
        if (text.size() < 2 || text.back() != ']') {
            return false;
        }
        const std::string_view inner = text.substr(1, text.size() - 2);
        return validIpv6(inner) || validIpFuture(inner);
    }
    return validEncoded(text, [](char c) { return isUnreserved(c) || isSubDelim(c); });
}

// An empty port is allowed and means none; false for anything that is not a number up to 65535.
bool parsePort(std::string_view text, std::optional<std::uint16_t>& port) {
    if (text.empty()) {
        port.reset();
        return true;
    }
    std::uint32_t value = 0;
    for (char c : text) {
        if (!isDigit(c)) {
            return false;
        }
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
        // Testing after each digit prevents overflow: the value is at most 65535 before a step, so
        // at most 655359 after it. Leading zeros are accepted, so "0080" gives 80.
        if (value > 65535) {
            return false;
        }
    }
    port = static_cast<std::uint16_t>(value);
    return true;
}

std::optional<Url::Components> split(std::string_view text) {
    if (text.empty()) {
        return std::nullopt;
    }
    for (char c : text) {
        // Holds whether char is signed or not: a non-ASCII byte is either negative and caught by
        // the first test, or above 0x7F and caught by the second.
        if (c <= 0x20 || c >= 0x7F) {
            return std::nullopt;  // controls, space, DEL and every byte of a non-ASCII character
        }
    }
    Url::Components parts;
    std::string_view rest = text;

    // The fragment is cut first because it may itself hold "?", ":" and "/", then the query for
    // the same reason. "a?b#c?d" gives the query "b" and the fragment "c?d". A delimiter with
    // nothing after it yields a present but empty part, so "a?" differs from "a".
    const std::size_t hash = rest.find('#');
    if (hash != std::string_view::npos) {
        parts.fragment = std::string(rest.substr(hash + 1));
        rest = rest.substr(0, hash);
    }
    const std::size_t question = rest.find('?');
    if (question != std::string_view::npos) {
        parts.query = std::string(rest.substr(question + 1));
        rest = rest.substr(0, question);
    }
    const std::size_t colon = rest.find(':');
    // A "/" before the colon means the colon is not a scheme's end, as in "//h:80" or "a/b:c".
    if (colon != std::string_view::npos && rest.substr(0, colon).find('/') == std::string_view::npos) {
        // A ":" in the first segment must end a scheme: a relative path cannot start with "x:".
        if (!validScheme(rest.substr(0, colon))) {
            return std::nullopt;
        }
        parts.scheme = std::string(rest.substr(0, colon));
        rest = rest.substr(colon + 1);
    }
    if (rest.substr(0, 2) == "//") {
        rest = rest.substr(2);
        const std::size_t slash = rest.find('/');
        // Query and fragment are already gone, so only "/" can end the authority; without one,
        // substr() takes the whole rest.
        std::string_view authority = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash);

        // Cuts at the first "@"; a second one stays in the host or port, where validation refuses
        // it.
        const std::size_t at = authority.find('@');
        if (at != std::string_view::npos) {
            parts.userInfo = std::string(authority.substr(0, at));
            authority = authority.substr(at + 1);
        }
        std::size_t hostEnd = 0;
        // Colons inside the brackets belong to the address, so the port is looked for only after
        // the "]".
        if (!authority.empty() && authority.front() == '[') {
            const std::size_t close = authority.find(']');
            if (close == std::string_view::npos) {
                return std::nullopt;
            }
            hostEnd = close + 1;
        } else {
            // Without a colon find() returns npos, which min() turns into the full length.
            hostEnd = std::min(authority.find(':'), authority.size());
        }
        // Set even when empty, so a present host records that "//" was written; hasAuthority()
        // relies on this.
        parts.host = std::string(authority.substr(0, hostEnd));
        const std::string_view afterHost = authority.substr(hostEnd);
        if (!afterHost.empty()) {
            if (afterHost.front() != ':') {
                return std::nullopt;
            }
            if (!parsePort(afterHost.substr(1), parts.port)) {
                return std::nullopt;
            }
        }
        if (!validHost(*parts.host) || (parts.userInfo && !validUserInfo(*parts.userInfo))) {
            return std::nullopt;
        }
    }
    parts.path = std::string(rest);
    if (!validPath(parts.path) || (parts.query && !validQueryOrFragment(*parts.query)) ||
        (parts.fragment && !validQueryOrFragment(*parts.fragment))) {
        return std::nullopt;
    }
    return parts;
}

// Joins the parts without checking them; fromComponents() validates the outcome by splitting it
// again.
std::string serialise(const Url::Components& parts, bool redactUserInfo) {
    std::string text;
    if (parts.scheme) {
        text += *parts.scheme;
        text += ':';
    }
    if (parts.userInfo || parts.host || parts.port) {
        text += "//";
        if (parts.userInfo) {
            text += redactUserInfo ? "***" : *parts.userInfo;
            text += '@';
        }
        text += parts.host.value_or("");
        if (parts.port) {
            // A 16-bit port has at most five digits, so the conversion fits. to_chars() writes no
            // terminator, hence the append up to `end`.
            std::array<char, 8> digits{};
            const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), *parts.port).ptr;
            text += ':';
            text.append(digits.data(), end);
        }
    }
    text += parts.path;
    if (parts.query) {
        text += '?';
        text += *parts.query;
    }
    if (parts.fragment) {
        text += '#';
        text += *parts.fragment;
    }
    return text;
}

}  // namespace

std::optional<Url> Url::parse(std::string_view text) {
    auto parts = split(text);
    if (!parts) {
        return std::nullopt;
    }
    return Url(std::string(text), std::move(*parts));
}

std::optional<Url> Url::fromComponents(const Components& components) {
    Components wanted = components;
    // split() reports a host whenever it finds "//", so a missing one becomes empty here;
    // otherwise a port alone would never compare equal below.
    if ((wanted.userInfo || wanted.port) && !wanted.host) {
        wanted.host = std::string();
    }
    // Serialising and reading back catches both bad characters and texts that would read as other parts.
    std::string text = serialise(wanted, false);
    auto parts = split(text);
    // A path "//x" without a host reads back as the host "x" and is refused here. Components that
    // are all absent or empty also fail, since split() rejects an empty text.
    if (!parts || *parts != wanted) {
        return std::nullopt;
    }
    return Url(std::move(text), std::move(*parts));
}

bool Url::schemeIs(std::string_view name) const {
    if (!components_.scheme || components_.scheme->size() != name.size()) {
        return false;
    }
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (lowerAscii((*components_.scheme)[i]) != lowerAscii(name[i])) {
            return false;
        }
    }
    return true;
}

bool Url::hasAuthority() const { return components_.host.has_value(); }

std::optional<std::string> Url::host() const {
    if (!components_.host || components_.host->empty()) {
        return std::nullopt;
    }
    return components_.host;
}

bool Url::hostIsIpLiteral() const { return components_.host && components_.host->starts_with('['); }

std::optional<std::string> Url::hostWithoutBrackets() const {
    auto written = host();
    if (written && hostIsIpLiteral()) {
        // validHost() has ensured both brackets, so the length is at least two and the subtraction
        // cannot wrap.
        return written->substr(1, written->size() - 2);
    }
    return written;
}

std::string Url::requestTarget() const {
    // The fragment is left out of the target.
    std::string target = components_.path.empty() ? "/" : components_.path;
    if (components_.query) {
        target += '?';
        target += *components_.query;
    }
    return target;
}

std::optional<Url> Url::appendingPathComponent(std::string_view component) const {
    static constexpr char kHex[] = "0123456789ABCDEF";
    Components changed = components_;
    if (!changed.path.empty() && !changed.path.ends_with('/')) {
        changed.path += '/';
    } else if (changed.path.empty() && hasAuthority()) {
        changed.path = "/";
    }
    for (char c : component) {
        if (isPathChar(c) || c == '/') {
            changed.path += c;
        } else {
            // A signed char could be negative and index outside kHex; the cast keeps the byte
            // within 0 to 255. A space becomes "%20" and a UTF-8 "é" becomes "%C3%A9".
            const auto byte = static_cast<unsigned char>(c);
            changed.path += '%';
            changed.path += kHex[byte >> 4];
            changed.path += kHex[byte & 0x0F];
        }
    }
    // Can still fail: the path "/" without an authority plus "/x" makes "//x", which reads back as
    // a host.
    return fromComponents(changed);
}

std::string Url::redactedString() const {
    if (!components_.userInfo) {
        return text_;
    }
    // Rebuilt from components, so it may differ from the text beyond the user info: an empty port
    // loses its ":" and "080" becomes "80".
    return serialise(components_, true);
}

}  // namespace veska
