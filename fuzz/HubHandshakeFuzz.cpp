// Upgrade requests of the Word channel as arbitrary bytes. Validation gives one answer whatever follows the
// head; an accepted request gets a 101 response carrying a 28-character accept key, a refused one the 403.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzCheck.h"
#include "VeskaHub/WebSocket/WebSocketHandshake.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace veska;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::string host = "127.0.0.1:47911";
    const HandshakeResult result = WebSocketHandshake::validate(bytes, host);
    if (const auto end = WebSocketHandshake::findEndOfHead(bytes)) {
        fuzzing::check(*end <= size);
        if (size <= WebSocketHandshake::maxHeadSize) {
            fuzzing::check(WebSocketHandshake::validate(bytes.substr(0, *end), host) == result);
        }
    }
    if (result.isAccepted()) {
        const std::string_view response = result.responseBytes();
        const std::string_view prefix = "HTTP/1.1 101 Switching Protocols\r\n";
        fuzzing::check(response.substr(0, prefix.size()) == prefix);
        const std::size_t keyAt = response.find("Sec-WebSocket-Accept: ");
        fuzzing::check(keyAt != std::string_view::npos);
        fuzzing::check(response.size() == keyAt + 22 + 28 + 4);
    } else {
        fuzzing::check(result.responseBytes() == WebSocketHandshake::refusalResponse);
    }
    return 0;
}
