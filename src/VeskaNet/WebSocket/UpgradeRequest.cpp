/*
 * Builds the text of a WebSocket opening request and the values that go with it. A connection
 * draws one key with makeKey(), passes it to write(), and gives the same key to the reply's judge,
 * which uses acceptFor() to work out the answer it must see. The functions share no state, so that
 * key is the only link between request and reply.
 */
#include "VeskaNet/WebSocket/UpgradeRequest.h"

#include <openssl/evp.h>

#include <array>
#include <charconv>
#include <stdexcept>

#include "VeskaCore/Model/ApiCompat.h"
#include "VeskaCore/Support/SecureRandom.h"
#include "VeskaNet/Support/AsciiText.h"

namespace veska {

namespace {

constexpr std::string_view kWebSocketGuid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

std::string base64(const unsigned char* data, std::size_t size) {
    // Every 3 bytes, or a started group of 3, become 4 characters: 16 bytes give 24 and 20 bytes
    // give 28. EVP_EncodeBlock also writes a closing NUL, which falls on the string's own
    // terminator and is not in the returned count.
    std::string out(4 * ((size + 2) / 3), '\0');
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, static_cast<int>(size));
    out.resize(static_cast<std::size_t>(written));
    return out;
}

void appendHeader(std::string& out, std::string_view name, std::string_view value) {
    out.append(name);
    out.append(": ");
    out.append(value);
    out.append("\r\n");
}

}  // namespace

std::string UpgradeRequest::makeKey() {
    std::array<std::uint8_t, 16> nonce;
    SecureRandom::fill(nonce);
    return base64(nonce.data(), nonce.size());
}

std::string UpgradeRequest::acceptFor(std::string_view key) {
    std::string input(key);
    input.append(kWebSocketGuid);
    // Sized for the largest digest OpenSSL can produce; digestSize then says how much is filled,
    // 20 bytes for SHA-1.
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest;
    unsigned int digestSize = 0;
    if (EVP_Digest(input.data(), input.size(), digest.data(), &digestSize, EVP_sha1(), nullptr) != 1) {
        throw std::runtime_error("SHA-1 digest failed");
    }
    return base64(digest.data(), digestSize);
}

std::string UpgradeRequest::hostHeaderValue(std::string_view host, std::uint16_t port) {
    std::string value;
    // A colon cannot occur in a host name, so it marks an IPv6 address. The host must come without
    // brackets: "::1" with port 443 gives "[::1]:443".
    const bool ipv6Literal = host.find(':') != std::string_view::npos;
    if (ipv6Literal) {
        value.push_back('[');
    }
    value.append(host);
    if (ipv6Literal) {
        value.push_back(']');
    }
    value.push_back(':');
    // A 16-bit port has at most 5 digits, so the conversion always fits.
    std::array<char, 8> digits;
    const auto result = std::to_chars(digits.data(), digits.data() + digits.size(), port);
    value.append(digits.data(), result.ptr);
    return value;
}

std::string UpgradeRequest::write(std::string_view host, std::uint16_t port, std::string_view pathAndQuery,
                                  const HttpHeaders& headers, std::string_view key) {
    std::string out;
    out.reserve(256);
    out.append("GET ");
    out.append(pathAndQuery);
    out.append(" HTTP/1.1\r\n");
    appendHeader(out, "Host", hostHeaderValue(host, port));
    bool hasApiHeader = false;
    for (const auto& [name, value] : headers) {
        appendHeader(out, name, value);
        hasApiHeader = hasApiHeader || AsciiText::equalsIgnoringCase(name, ApiCompat::headerName);
    }
    if (!hasApiHeader) {
        appendHeader(out, ApiCompat::headerName, ApiCompat::headerValue);
    }
    appendHeader(out, "Connection", "upgrade");
    appendHeader(out, "Upgrade", "websocket");
    appendHeader(out, "Sec-WebSocket-Key", key);
    appendHeader(out, "Sec-WebSocket-Version", "13");
    out.append("\r\n");
    return out;
}

}  // namespace veska
