// Hub messages as arbitrary bytes. A decoded message encodes to canonical bytes that decode to the same
// message, and encoding those again gives the very same bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "FuzzCheck.h"
#include "VeskaHub/Hub/HubMessage.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using veska::HubMessage;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::optional<HubMessage> message = HubMessage::decode(bytes);
    if (!message) {
        return 0;
    }
    const std::string encoded = message->encode();
    // Decoded text is valid UTF-8, so it can always be written.
    fuzzing::check(!encoded.empty());
    if (encoded.size() <= HubMessage::maxMessageSize) {
        const std::optional<HubMessage> again = HubMessage::decode(encoded);
        fuzzing::check(again.has_value() && *again == *message);
        fuzzing::check(again->encode() == encoded);
    }
    return 0;
}
