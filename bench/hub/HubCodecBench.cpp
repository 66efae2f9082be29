// Throughput of the hub's codecs on what they meet: a final message of a long dictation, many small
// native-messaging frames in one read, and a 1 MiB WebSocket text message whole or in socket-sized pieces.
#include <benchmark/benchmark.h>

#include <string>

#include "VeskaHub/Hub/HubMessage.h"
#include "VeskaHub/Hub/NativeMessagingFrame.h"
#include "VeskaHub/Hub/NativeMessagingReader.h"
#include "VeskaHub/WebSocket/WebSocketFrame.h"
#include "VeskaHub/WebSocket/WebSocketReader.h"

namespace {

using namespace veska;

// Whole 56-byte sentences are appended until the text reaches 4000 bytes, so it ends at 72 of
// them, 4032 bytes. The quotes, the line break and the two-byte UTF-8 letter keep it from being
// plain ASCII words.
HubMessage longFinal() {
    std::string text;
    while (text.size() < 4000) {
        text += "Dictated words with \"quotes\", a caf\xC3\xA9 and a line\nbreak. ";
    }
    return HubMessage::Final{"8C1F0E2A-0000-4000-8000-000000000001", text, {{0, 5}, {10, 20}, {40, 45}}};
}

void BM_HubMessageEncodeFinal(benchmark::State& state) {
    // Built before the loop, so the timing covers encode() and not the making of the text.
    const HubMessage message = longFinal();
    for (auto _ : state) {
        // Without DoNotOptimize the compiler could drop a result that nobody reads.
        benchmark::DoNotOptimize(message.encode());
    }
}
BENCHMARK(BM_HubMessageEncodeFinal);

void BM_HubMessageDecodeFinal(benchmark::State& state) {
    const std::string bytes = longFinal().encode();
    for (auto _ : state) {
        benchmark::DoNotOptimize(HubMessage::decode(bytes));
    }
    // Total bytes over all iterations, from which the library derives bytes per second.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_HubMessageDecodeFinal);

void BM_NativeMessagingReaderSmallFrames(benchmark::State& state) {
    std::string stream;
    for (int i = 0; i < 1000; ++i) {
        stream += *NativeMessagingFrame::frame(R"({"n":1,"proto":1,"type":"ping"})");
    }
    for (auto _ : state) {
        // A new reader per iteration starts with nothing buffered from the last one; its
        // construction is therefore part of the measured time.
        NativeMessagingReader reader;
        benchmark::DoNotOptimize(reader.append(stream));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
}
BENCHMARK(BM_NativeMessagingReaderSmallFrames);

// state.range(0): bytes per append; 0 feeds the frame whole.
void BM_WebSocketReaderOneMiBText(benchmark::State& state) {
    const std::string frame = WebSocketFrame::encodeClientFrame(1, std::string(WebSocketFrame::maxMessageSize, 'w'),
                                                                true, {0x12, 0x34, 0x56, 0x78}, 0, true);
    const auto piece = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) {
        WebSocketReader reader;
        if (piece == 0) {
            // The whole frame needs its own branch: a step of 0 would keep the loop below from
            // advancing.
            benchmark::DoNotOptimize(reader.append(frame));
        } else {
            // The header makes the frame longer than its payload, so 65536-byte pieces of a 1 MiB
            // message give 16 full appends and a short last one; substr clamps that one to what is
            // left.
            for (std::size_t at = 0; at < frame.size(); at += piece) {
                benchmark::DoNotOptimize(reader.append(std::string_view(frame).substr(at, piece)));
            }
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * frame.size()));
}
BENCHMARK(BM_WebSocketReaderOneMiBText)->Arg(0)->Arg(65536)->Arg(4096);

}  // namespace
