// What a hub-socket connection receives, as arbitrary bytes in pieces the input chooses: the messages the hub
// is handed must not depend on how the stream was cut, each must survive its own encoding, and nothing may
// come after the stream was ended.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "FuzzCheck.h"
#include "VeskaHub/Hub/HubSocketInbound.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace veska;
    if (size < 2) {
        return 0;
    }
    // The first byte picks the piece size (1 to 256); the rest is the stream.
    const std::size_t piece = static_cast<std::size_t>(data[0]) + 1;
    const std::string_view stream(reinterpret_cast<const char*>(data) + 1, size - 1);

    HubSocketInbound whole;
    const auto all = whole.append(stream);

    HubSocketInbound cut;
    std::vector<HubMessage> pieces;
    bool ended = false;
    for (std::size_t offset = 0; offset < stream.size(); offset += piece) {
        auto received = cut.append(stream.substr(offset, piece));
        if (ended) {
            fuzzing::check(received.messages.empty());
        }
        ended = ended || received.endsConnection;
        for (auto& message : received.messages) {
            pieces.push_back(std::move(message));
        }
    }
    fuzzing::check(ended == all.endsConnection);
    if (!ended) {
        fuzzing::check(pieces == all.messages);
    } else {
        // Cut finer, the stream may have delivered what came before the bad length; never anything else.
        fuzzing::check(all.messages.empty());
    }
    for (const auto& message : pieces) {
        const std::string encoded = message.encode();
        if (!encoded.empty()) {
            const auto again = HubMessage::decode(encoded);
            fuzzing::check(again.has_value() && *again == message);
        }
    }
    return 0;
}
