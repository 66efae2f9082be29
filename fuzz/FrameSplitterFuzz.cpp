// The native-messaging host's frame splitter over an arbitrary stream, delivered in pieces whose sizes the input
// chooses (as a pipe or socket hands out reads). The pieces must not change the payloads or the stop; the
// payloads must be exactly what the hub's own reader cuts from the same stream (up to the first oversized
// length, where the reader gives nothing of its last call); framed again they are a prefix of the stream, and
// what is left after them is no complete frame.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzCheck.h"
#include "VeskaHub/Hub/NativeMessagingFrame.h"
#include "VeskaHub/Hub/NativeMessagingReader.h"
#include "VeskaHubTrace/WireTrace.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace veska;
    if (size == 0) {
        return 0;
    }
    // The first byte says how many of the next bytes are piece sizes (1 to 256 bytes each, used in turn).
    const std::size_t sizeCount = std::min<std::size_t>(data[0] % 8 + 1, size - 1);
    const std::uint8_t* sizes = data + 1;
    const std::string_view stream(reinterpret_cast<const char*>(data) + 1 + sizeCount, size - 1 - sizeCount);

    FrameSplitter whole;
    const std::vector<std::string> all = whole.push(stream);

    FrameSplitter split;
    NativeMessagingReader reader;
    std::vector<std::string> pieces;
    std::vector<std::string> read;
    std::size_t at = 0;
    for (std::size_t turn = 0; at < stream.size(); ++turn) {
        const std::size_t piece = sizeCount == 0 ? stream.size() : std::size_t{sizes[turn % sizeCount]} + 1;
        const std::string_view chunk = stream.substr(at, piece);
        at += chunk.size();
        for (auto& payload : split.push(chunk)) {
            pieces.push_back(std::move(payload));
        }
        for (auto& payload : reader.append(chunk)) {
            read.push_back(std::move(payload));
        }
    }
    fuzzing::check(all == pieces);
    fuzzing::check(whole.stopped() == split.stopped());
    fuzzing::check(split.stopped() == reader.isTooLarge());
    if (!reader.isTooLarge()) {
        fuzzing::check(read == pieces);
    } else {
        fuzzing::check(read.size() <= pieces.size());
        fuzzing::check(std::equal(read.begin(), read.end(), pieces.begin()));
    }

    std::string reframed;
    for (const auto& payload : all) {
        const auto frame = NativeMessagingFrame::frame(payload);
        fuzzing::check(frame.has_value());
        reframed += *frame;
    }
    fuzzing::check(stream.substr(0, reframed.size()) == reframed);
    const std::string_view rest = stream.substr(reframed.size());
    if (!whole.stopped() && rest.size() >= 4) {
        const std::uint32_t length = static_cast<std::uint8_t>(rest[0]) | static_cast<std::uint8_t>(rest[1]) << 8 |
                                     static_cast<std::uint8_t>(rest[2]) << 16 |
                                     static_cast<std::uint32_t>(static_cast<std::uint8_t>(rest[3])) << 24;
        fuzzing::check(rest.size() - 4 < length);
    }
    // A stopped splitter stays stopped and gives nothing more.
    if (split.stopped()) {
        fuzzing::check(split.push(std::string_view("\0\0\0\0", 4)).empty());
    }
    return 0;
}
