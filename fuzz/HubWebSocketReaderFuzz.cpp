// What a WebSocket client sends to the hub's server, as arbitrary bytes. Fed whole, or a byte at a time, the
// reader gives the same events; at most one close comes, always last, with a code that may travel on the
// wire; every text is valid UTF-8 of at most 1 MiB.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "FuzzCheck.h"
#include "VeskaCore/Support/Unicode.h"
#include "VeskaHub/WebSocket/WebSocketFrame.h"
#include "VeskaHub/WebSocket/WebSocketReader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace veska;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    WebSocketReader whole;
    const std::vector<WebSocketReader::Event> events = whole.append(bytes);

    WebSocketReader bytewise;
    std::vector<WebSocketReader::Event> again;
    for (std::size_t i = 0; i < size; ++i) {
        for (auto& event : bytewise.append(bytes.substr(i, 1))) {
            again.push_back(std::move(event));
        }
    }
    fuzzing::check(events == again);
    fuzzing::check(whole.closeCode() == bytewise.closeCode());
    for (std::size_t i = 0; i < events.size(); ++i) {
        if (const auto* close = events[i].as<WebSocketReader::Event::Close>()) {
            fuzzing::check(i + 1 == events.size());
            fuzzing::check(whole.closeCode() == close->code);
            fuzzing::check(WebSocketReader::isSendableCloseCode(close->code));
        }
        if (const auto* text = events[i].as<WebSocketReader::Event::Text>()) {
            fuzzing::check(unicode::isValidUtf8(text->text));
            fuzzing::check(text->text.size() <= WebSocketFrame::maxMessageSize);
        }
    }
    return 0;
}
