// A native-messaging stream as arbitrary bytes, cut at a point the input chooses. The cut must not change
// what the reader gives or its final state; the payloads given, framed again, are a prefix of the stream.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzCheck.h"
#include "VeskaHub/Hub/NativeMessagingFrame.h"
#include "VeskaHub/Hub/NativeMessagingReader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace veska;
    if (size == 0) {
        return 0;
    }
    const std::size_t cut = data[0] % size;
    const std::string_view stream(reinterpret_cast<const char*>(data) + 1, size - 1);

    NativeMessagingReader whole;
    const std::vector<std::string> all = whole.append(stream);

    NativeMessagingReader split;
    std::vector<std::string> pieces = split.append(stream.substr(0, std::min(cut, stream.size())));
    for (auto& payload : split.append(stream.substr(std::min(cut, stream.size())))) {
        pieces.push_back(std::move(payload));
    }
    fuzzing::check(whole.state() == split.state());
    if (!whole.isTooLarge()) {
        fuzzing::check(all == pieces);
    }
    std::string reframed;
    for (const auto& payload : all) {
        const auto frame = NativeMessagingFrame::frame(payload);
        fuzzing::check(frame.has_value());
        reframed += *frame;
    }
    fuzzing::check(stream.substr(0, reframed.size()) == reframed);
    return 0;
}
