// Decoding the service's events at the rates of a real take: a ten-minute take's stream of partial, preview,
// segment and fused events (generated below), and the single messages that dominate it.
#include <benchmark/benchmark.h>

#include <charconv>
#include <string>
#include <vector>

#include "VeskaCore/Model/ServerEvent.h"

namespace {

using namespace veska;

// No entry holds a quote or a backslash, so the words can go into JSON unescaped. The accented
// ones put multi-byte characters into the decoded text.
const char* const kWords[] = {"the",    "meeting",  "moved",   "to",     "Thursday", "because", "several",
                              "people", "could",    "not",     "attend", "résumé",   "budget",  "review",
                              "and",    "we",       "should",  "finish", "draft",    "before",  "Friday",
                              "naïve",  "schedule", "numbers", "look",   "fine",     "overall", "café"};

// Deterministic filler: the same arguments give the same text, so runs are comparable. The index
// steps by 7 and wraps at the table's 28 entries, so words(0, 5) is "the people and naïve the".
std::string words(std::size_t first, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) {
            text += ' ';
        }
        text += kWords[(first + i * 7) % std::size(kWords)];
    }
    return text;
}

std::string number(double value) {
    char buffer[32];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, end);
}

// Adds the quotes only and escapes nothing, so callers must pass text without quotes, backslashes
// or control characters.
std::string quoted(const std::string& text) { return '"' + text + '"'; }

// A ten-minute take as the service streams it: a partial every 250 ms growing through a five-second segment,
// a preview of the last ten seconds every 500 ms, a segment (with two engines' texts) every five seconds,
// and a fused text over every three segments.
std::vector<std::string> tenMinuteTake() {
    std::vector<std::string> events;
    events.push_back(R"({"ev":"ack","seq":0,"t_cli_send_ns":1000,"t_srv_rx_ns":2000,"format":"s16le",)"
                     R"("sample_rate":16000,"langs":["en"],"replay_max_rate":4,"para":true})");
    events.push_back(
        R"({"ev":"admitted","uid":"3f2a9c4e-7b1d-4e8a-9c3f-2a7b1d4e8a9c","queued_ms":0,"buffered_s":0.3})");
    const int kSeconds = 600;
    std::uint32_t segment = 0;
    // One pass per 250 ms, 2400 in all. With the two opening events this yields 2400 partials,
    // 1200 previews, 120 segments and 40 fused events, 3762 messages together.
    for (int quarter = 0; quarter < kSeconds * 4; ++quarter) {
        const double t = quarter * 0.25;
        const int inSegment = quarter % 20;  // 20 quarters per five-second segment
        // Integer division grows the text from 1 word at quarter 0 to 1 + 228 / 20 = 12 words at
        // quarter 19, the same 12 words the segment event then carries.
        events.push_back(R"({"ev":"partial","engine":"fast","idx":)" + std::to_string(segment) + R"(,"text":)" +
                         quoted(words(segment * 13, 1 + inSegment * 12 / 20)) + "}");
        // Odd quarters give one preview every 500 ms, numbered from 0 by quarter / 2. The window
        // start is held at 0 until t passes 10 s; at t = 10.25 it is 0.25. Quarter 19 of a segment
        // is always odd, so each segment gets exactly one sealed preview.
        if (quarter % 2 == 1) {
            events.push_back(R"({"ev":"preview","win":)" + std::to_string(quarter / 2) + R"(,"text":)" +
                             quoted(words(quarter, 25)) + R"(,"t0":)" + number(t > 10 ? t - 10 : 0) + R"(,"t1":)" +
                             number(t) + R"(,"engine":"fast","latency_ms":)" + number(80 + quarter % 40) +
                             R"(,"sealed":)" + (inSegment == 19 ? "true" : "false") + R"(,"lang":"en"})");
        }
        if (inSegment == 19) {
            const double t0 = segment * 5.0;
            const std::string text = words(segment * 13, 12);
            events.push_back(R"({"ev":"segment","idx":)" + std::to_string(segment) + R"(,"text":)" + quoted(text) +
                             R"(,"t0":)" + number(t0) + R"(,"t1":)" + number(t0 + 5) + R"(,"est_t0":)" +
                             number(t0 + 0.12) + R"(,"est_t1":)" + number(t0 + 4.87) +
                             R"(,"lang":"en","engine_texts":{"fast":)" + quoted(text) + R"(,"accurate":)" +
                             quoted(text + ".") + "}}");
            // True for segments 2, 5, 8 and so on, so the unsigned segment - 2 cannot wrap.
            // Segment 2 starts at 10 s and gives call 0 over ids 0, 1 and 2, from 0 s to 15 s.
            if (segment % 3 == 2) {
                events.push_back(R"({"ev":"fused","call_index":)" + std::to_string(segment / 3) +
                                 R"(,"segment_ids":[)" + std::to_string(segment - 2) + "," +
                                 std::to_string(segment - 1) + "," + std::to_string(segment) + R"(],"text":)" +
                                 quoted(words((segment - 2) * 13, 36) + ".") + R"(,"fused_source":"llm","est_t0":)" +
                                 number(t0 - 10) + R"(,"est_t1":)" + number(t0 + 5) + R"(,"lang":"en"})");
            }
            // Advanced last, because the segment and fused events above still need the index of
            // the segment that just ended.
            ++segment;
        }
    }
    return events;
}

std::string bigFinal() {
    std::string uncertain;
    for (int i = 0; i < 100; ++i) {
        // The comma goes before every range but the first: [0,6],[90,96] and so on up to
        // [8910,8916].
        uncertain += (i ? ",[" : "[") + std::to_string(i * 90) + "," + std::to_string(i * 90 + 6) + "]";
    }
    return R"({"ev":"final","text":)" + quoted(words(0, 1500)) +
           R"(,"n_frames":6000,"n_samples":9600000,"lang":"en","langs_used":["en"],"uncertain":[)" + uncertain +
           R"(],"fast_path":false,"empty":false,"truncated":false})";
}

void BM_DecodeTenMinuteTakeEvents(benchmark::State& state) {
    const std::vector<std::string> events = tenMinuteTake();
    std::size_t bytes = 0;
    // An untimed pass that sums the bytes and stops the benchmark if an event fails to decode, so
    // the timed loop never measures the error path.
    for (const auto& event : events) {
        bytes += event.size();
        if (!ServerEvent::decode(event).ok()) {
            state.SkipWithError(("does not decode: " + event).c_str());
            return;
        }
    }
    for (auto _ : state) {
        for (const auto& event : events) {
            benchmark::DoNotOptimize(ServerEvent::decode(event));
        }
    }
    state.counters["events"] = static_cast<double>(events.size());
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * events.size()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_DecodeTenMinuteTakeEvents)->Unit(benchmark::kMillisecond);

// The caller builds the message before the timed loop starts, so only decoding is measured.
void decodeOne(benchmark::State& state, const std::string& message) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(ServerEvent::decode(message));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * message.size()));
}

void BM_DecodePartial(benchmark::State& state) {
    decodeOne(state, R"({"ev":"partial","engine":"fast","idx":42,"text":")" + words(3, 10) + "\"}");
}
BENCHMARK(BM_DecodePartial);

// The take's first segment event (two engines' texts), found by decoding rather than by position.
void BM_DecodeSegment(benchmark::State& state) {
    for (const auto& event : tenMinuteTake()) {
        auto decoded = ServerEvent::decode(event);
        if (decoded.ok() && decoded.value().is<SegmentEvent>()) {
            decodeOne(state, event);
            // Returns after the first match, since a benchmark's state loop may be run only once.
            return;
        }
    }
    state.SkipWithError("the generated take has no segment event");
}
BENCHMARK(BM_DecodeSegment);

// A ten-minute final: about 1500 words and 100 uncertain ranges.
void BM_DecodeLongFinal(benchmark::State& state) { decodeOne(state, bigFinal()); }
BENCHMARK(BM_DecodeLongFinal)->Unit(benchmark::kMicrosecond);

}  // namespace
