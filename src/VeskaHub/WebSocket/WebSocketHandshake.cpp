/*
 * Judges a WebSocket upgrade request and, when it passes, builds the 101 response. The head is cut
 * from the input, normalized to LF line ends and split into lines, and its headers are grouped by
 * lower-cased name. The checks then run one after another, and the first failure decides the
 * refusal reason. Header values are views into one local copy of the text, so no allocation is
 * made for each. The accept key comes from SHA-1 and Base64 over the client's key text.
 */
#include "VeskaHub/WebSocket/WebSocketHandshake.h"

#include <map>
#include <vector>

#include "VeskaCore/Support/Unicode.h"
#include "VeskaHub/WebSocket/Base64.h"
#include "VeskaHub/WebSocket/HubWordChannel.h"
#include "VeskaHub/WebSocket/Sha1.h"

namespace veska {
namespace handshake_detail {

// Horizontal white space: tab and the space separators (general category Zs); never a line break.
bool isHorizontalSpace(char32_t c) {
    return c == U'\t' || c == U' ' || c == U'\u00A0' || c == U'\u1680' || (c >= U'\u2000' && c <= U'\u200A') ||
           c == U'\u202F' || c == U'\u205F' || c == U'\u3000';
}

std::string_view trimmed(std::string_view text) { return unicode::trimScalarsView(text, isHorizontalSpace); }

// Gives one part more than there are separators, empty ones included: "a,,b" gives three parts and
// empty text gives one empty part. The parts are views, so the text must outlive them.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) {
            return parts;
        }
        start = end + 1;
    }
}

}  // namespace handshake_detail

std::optional<std::size_t> WebSocketHandshake::findEndOfHead(std::string_view bytes) {
    // CR LF CR LF is searched through the whole input first, so it wins even where an LF LF stands
    // earlier.
    if (const std::size_t at = bytes.find("\r\n\r\n"); at != std::string_view::npos) {
        return at + 4;
    }
    if (const std::size_t at = bytes.find("\n\n"); at != std::string_view::npos) {
        return at + 2;
    }
    return std::nullopt;
}

// Hashes the key exactly as sent, in its Base64 text form, not the 16 bytes it decodes to. The
// 20-byte digest encodes to 28 characters, the last one '='.
std::string WebSocketHandshake::computeAcceptKey(std::string_view key) {
    std::string input(key);
    input += magicGuid;
    const SHA1::Digest digest = SHA1::hash(input);
    return Base64::encode(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
}

HandshakeResult WebSocketHandshake::validate(std::string_view requestHead, std::string_view expectedHost) {
    using handshake_detail::trimmed;
    auto refuse = [](RefusalReason reason) { return HandshakeResult(HandshakeResult::Refuse{reason}); };

    // Counts the whole input, including any bytes after the end of the head.
    if (requestHead.size() > maxHeadSize) {
        return refuse(RefusalReason::headTooLarge);
    }
    // Without an end marker the whole input is taken as the head; completeness is not checked
    // here, so a caller that needs it asks findEndOfHead first.
    const std::string_view head = requestHead.substr(0, findEndOfHead(requestHead).value_or(requestHead.size()));
    if (!unicode::isValidUtf8(head)) {
        return refuse(RefusalReason::malformedRequest);
    }
    // Holds the head with each CR LF reduced to LF; a CR on its own stays in the line. The lines
    // and header values below are views into this string, so it must not change or go away while
    // they are used.
    std::string text;
    text.reserve(head.size());
    for (std::size_t i = 0; i < head.size(); ++i) {
        if (head[i] == '\r' && i + 1 < head.size() && head[i + 1] == '\n') {
            continue;
        }
        text.push_back(head[i]);
    }
    std::vector<std::string_view> lines;
    for (std::string_view line : handshake_detail::split(text, '\n')) {
        // Blank lines before the request line are skipped; the first one after it ends the
        // headers.
        if (line.empty()) {
            if (lines.empty()) {
                continue;
            }
            break;
        }
        lines.push_back(line);
    }
    if (lines.empty()) {
        return refuse(RefusalReason::malformedRequest);
    }

    std::vector<std::string_view> requestLine;
    // Runs of spaces count as one, because empty parts are dropped. A target with a space, as in
    // "GET /a b HTTP/1.1", puts "b" in the version's place and is refused as invalidHttpVersion.
    for (std::string_view part : handshake_detail::split(lines.front(), ' ')) {
        if (!part.empty()) {
            requestLine.push_back(part);
        }
    }
    if (requestLine.size() < 3) {
        return refuse(RefusalReason::malformedRequest);
    }
    if (requestLine[0] != "GET") {
        return refuse(RefusalReason::nonGetMethod);
    }
    if (requestLine[2] != "HTTP/1.1") {
        return refuse(RefusalReason::invalidHttpVersion);
    }

    // Every header line is parsed before any header is judged.
    std::map<std::string, std::vector<std::string_view>> headers;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::size_t colon = lines[i].find(':');
        if (colon == std::string_view::npos) {
            return refuse(RefusalReason::malformedRequest);
        }
        headers[unicode::lowercasedRoot(trimmed(lines[i].substr(0, colon)))].push_back(
            trimmed(lines[i].substr(colon + 1)));
    }
    // Null means the header was absent. A list that exists has at least one value, so front()
    // below is valid after the null check.
    auto valuesOf = [&](const char* name) -> const std::vector<std::string_view>* {
        const auto it = headers.find(name);
        return it == headers.end() ? nullptr : &it->second;
    };

    const auto* origin = valuesOf("origin");
    if (origin == nullptr) {
        return refuse(RefusalReason::missingOrigin);
    }
    if (origin->size() > 1) {
        return refuse(RefusalReason::duplicateOrigin);
    }
    // An exact comparison, letter case included; only surrounding horizontal space was trimmed.
    if (origin->front() != HubWordChannel::origin()) {
        return refuse(RefusalReason::invalidOrigin);
    }

    const auto* host = valuesOf("host");
    if (host == nullptr) {
        return refuse(RefusalReason::missingHost);
    }
    if (host->size() > 1) {
        return refuse(RefusalReason::duplicateHost);
    }
    if (host->front() != expectedHost) {
        return refuse(RefusalReason::invalidHost);
    }

    const auto* upgrade = valuesOf("upgrade");
    if (upgrade == nullptr) {
        return refuse(RefusalReason::invalidUpgrade);
    }
    // Repeated Upgrade lines are joined as one comma-separated list, and the whole must be
    // "websocket" in any case. A list such as "websocket, h2c" is therefore refused.
    std::string joined;
    for (std::size_t i = 0; i < upgrade->size(); ++i) {
        joined += (i == 0 ? "" : ",");
        joined += (*upgrade)[i];
    }
    if (unicode::lowercasedRoot(trimmed(joined)) != "websocket") {
        return refuse(RefusalReason::invalidUpgrade);
    }

    const auto* connection = valuesOf("connection");
    bool upgradeToken = false;
    if (connection != nullptr) {
        // Unlike Upgrade, one matching token among others is enough, on any Connection line:
        // "keep-alive, Upgrade" passes. An absent header leaves the flag false and gets the same
        // refusal.
        for (std::string_view value : *connection) {
            for (std::string_view token : handshake_detail::split(value, ',')) {
                if (!token.empty() && unicode::lowercasedRoot(trimmed(token)) == "upgrade") {
                    upgradeToken = true;
                }
            }
        }
    }
    if (!upgradeToken) {
        return refuse(RefusalReason::invalidConnection);
    }

    const auto* version = valuesOf("sec-websocket-version");
    if (version == nullptr || version->front() != "13") {
        return refuse(RefusalReason::unsupportedVersion);
    }

    const auto* key = valuesOf("sec-websocket-key");
    if (key == nullptr) {
        return refuse(RefusalReason::missingKey);
    }
    const std::string_view keyText = key->front();
    const std::optional<std::string> decodedKey = Base64::decode(keyText);
    // Text that is not Base64 and a key of the wrong size share one reason. Sixteen bytes take 24
    // characters, the last two of them "==".
    if (!decodedKey || decodedKey->size() != 16) {
        return refuse(RefusalReason::invalidKeyLength);
    }

    std::string response =
        "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: "
        "Upgrade\r\nSec-WebSocket-Accept: ";
    // Appended straight after the header name and its space; the CR LF CR LF that follows ends
    // both this line and the head.
    response += computeAcceptKey(keyText);
    response += "\r\n\r\n";
    return HandshakeResult::Accept{std::move(response)};
}

}  // namespace veska
