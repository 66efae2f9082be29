// Text messages from the dictation service as arbitrary bytes. Only input that is not UTF-8 may fail with
// "Invalid UTF-8 string"; every decoded event equals itself, and every writable payload record, written and
// given back its kind, decodes to the same event.
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <type_traits>
#include <variant>

#include "VeskaCore/Model/ServerEvent.h"
#include "VeskaCore/Support/Unicode.h"

namespace {

using namespace veska;

const char* serverEvent(std::span<const std::uint8_t> data) {
    const std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
    JsonResult<ServerEvent> decoded = ServerEvent::decode(text);
    const bool utf8 = unicode::isValidUtf8(text);
    if (!decoded.ok()) {
        const bool utf8Error = decoded.error().description == "Invalid UTF-8 string";
        if (utf8Error == utf8) {
            return "the UTF-8 failure and the input's UTF-8 validity disagree";
        }
        return decoded.error().description.empty() ? "a failure without a description" : nullptr;
    }
    if (!utf8) {
        return "text that is not UTF-8 decoded";
    }
    const ServerEvent& event = *decoded;
    if (!(event == event)) {
        return "an event is not equal to itself";
    }
    // A written payload record, given back its kind, must decode to the same event.
    const char* broken = nullptr;
    std::visit(
        [&](const auto& record) {
            using Record = std::decay_t<decltype(record)>;
            if constexpr (JsonWritableRecord<Record>) {
                JsonResult<nlohmann::ordered_json> object = encodeJsonObject(record);
                if (!object.ok()) {
                    broken = "a decoded record cannot be written";
                    return;
                }
                nlohmann::ordered_json message = {{"ev", std::string(event.kind())}};
                message.update(*object);
                JsonResult<std::string> written = dumpJson(message);
                JsonResult<ServerEvent> again = written.ok() ? ServerEvent::decode(*written)
                                                             : JsonResult<ServerEvent>(fail(written.error()));
                if (!again.ok() || !(*again == event)) {
                    broken = "a written record does not decode to the same event";
                }
            }
        },
        event.payload);
    return broken;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (const char* broken = serverEvent(std::span<const std::uint8_t>(data, size))) {
        std::fprintf(stderr, "%s\n", broken);
        std::abort();
    }
    return 0;
}
