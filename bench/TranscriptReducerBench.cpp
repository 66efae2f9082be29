// Folds the service events of a realistic ten-minute take through the transcript reducer and renders after
// every event, as the take controller does, and reports the rate at minute 1 and at minute 10. The cost of
// an event may grow with the take only as much as rendering the whole transcript requires.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "VeskaCore/Model/ServerEvent.h"
#include "VeskaCore/Reducer/ReducerState.h"
#include "VeskaCore/Reducer/RenderedOutput.h"
#include "VeskaCore/Reducer/TranscriptReducer.h"

namespace veska {
namespace {

constexpr double kTakeSeconds = 600.0;
constexpr double kWordsPerSecond = 2.5;

struct TimedEvent {
    double arrival;  // seconds of take time at which the service sends it
    ServerEvent event;
};

class TakeScript {
public:
    TakeScript() : random_(20261216) {}

    std::vector<TimedEvent> build() {
        speakWords();
        addLanguage();
        addSegmentsAndFused();
        addPreviews();
        std::stable_sort(events_.begin(), events_.end(),
                         [](const TimedEvent& a, const TimedEvent& b) { return a.arrival < b.arrival; });
        return std::move(events_);
    }

private:
    struct SpokenWord {
        std::string text;
        double at;  // seconds of audio
    };

    double uniform(double low, double high) { return std::uniform_real_distribution<double>(low, high)(random_); }
    bool chance(double p) { return uniform(0, 1) < p; }

    void speakWords() {
        static const char* const vocabulary[] = {
            "the",      "we",     "meeting", "project",  "should", "send",  "report", "tomorrow",
            "and",      "to",     "a",       "customer", "don't",  "think", "about",  "it's",
            "schedule", "review", "numbers", "quarter",  "that",   "with",  "team",   "on",
            "Friday",   "please", "update",  "café",     "budget", "for",   "next",   "week",
        };
        const std::size_t n = std::size(vocabulary);
        for (double t = 0.2; t < kTakeSeconds; t += uniform(0.6, 1.0) / kWordsPerSecond * 1.25) {
            std::string word = vocabulary[std::uniform_int_distribution<std::size_t>(0, n - 1)(random_)];
            if (chance(0.08)) {
                word += ",";
            } else if (chance(0.05)) {
                word += ".";
            }
            words_.push_back({std::move(word), t});
        }
    }

    std::string textBetween(double t0, double t1, double reviseChance) {
        std::string text;
        for (const SpokenWord& word : words_) {
            if (word.at < t0 || word.at >= t1) {
                continue;
            }
            if (!text.empty()) {
                text += ' ';
            }
            text += chance(reviseChance) ? std::string("uh") : word.text;
        }
        return text;
    }

    void addLanguage() { events_.push_back({0.3, ServerEvent{LangEvent{"en", 0.93, 0.3, "detector", 12}}}); }

    // Segments of 2 to 5 s, each sent about 0.8 s after its audio ends and a third of them sent again with a
    // revised text; every two segments are fused about 2 s later.
    void addSegmentsAndFused() {
        uint32_t idx = 0;
        uint32_t callIndex = 0;
        std::vector<uint32_t> pending;
        double t0 = 0;
        while (t0 < kTakeSeconds) {
            const double t1 = std::min(kTakeSeconds, t0 + uniform(2.0, 5.0));
            const double estT1 = t1 + uniform(-0.15, 0.15);
            const double arrival = t1 + uniform(0.5, 1.1);
            events_.push_back({arrival, ServerEvent{SegmentEvent{idx, textBetween(t0, t1, 0.1), t0, t1, t0 + 0.05,
                                                                 estT1, "en", std::nullopt}}});
            if (chance(0.33)) {
                events_.push_back(
                    {arrival + uniform(0.4, 1.2), ServerEvent{SegmentEvent{idx, textBetween(t0, t1, 0.0), t0, t1,
                                                                           t0 + 0.05, estT1, "en", std::nullopt}}});
            }
            pending.push_back(idx);
            if (pending.size() == 2) {
                const double fusedT0 = segmentStarts_[pending.front()];
                events_.push_back({arrival + uniform(1.5, 2.5),
                                   ServerEvent{FusedEvent{callIndex, pending, textBetween(fusedT0, t1, 0.0), "llm",
                                                          fusedT0, estT1, "en"}}});
                ++callIndex;
                pending.clear();
            }
            segmentStarts_.push_back(t0);
            ++idx;
            t0 = t1;
        }
    }

    // A new preview window starts every 1.5 s and is sent three times as it grows to 1, 2 and 3 s, each about
    // 0.3 s after its audio: two preview events per second of speech.
    void addPreviews() {
        uint32_t win = 0;
        for (double start = 0; start + 1.0 < kTakeSeconds; start += 1.5, ++win) {
            for (int step = 1; step <= 3; ++step) {
                const double t1 = std::min(kTakeSeconds, start + step);
                // Preview engines pad their text; the reducer trims it.
                std::string text = " ";
                text += textBetween(start, t1, 0.15);
                text += ' ';
                events_.push_back({t1 + uniform(0.2, 0.4), ServerEvent{PreviewEvent{win, std::move(text), start, t1,
                                                                                    "fast", 180.0, step == 3, "en"}}});
            }
        }
    }

    std::mt19937 random_;
    std::vector<SpokenWord> words_;
    std::vector<double> segmentStarts_;
    std::vector<TimedEvent> events_;
};

const std::vector<TimedEvent>& takeEvents() {
    static const std::vector<TimedEvent> events = TakeScript().build();
    return events;
}

// Folds the events of one minute of the take (1 = the first) onto the state the earlier minutes left.
void foldMinute(benchmark::State& bench, bool withRender) {
    const double minute = static_cast<double>(bench.range(0));
    const std::vector<TimedEvent>& events = takeEvents();
    ReducerState before;
    std::vector<const ServerEvent*> window;
    for (const TimedEvent& timed : events) {
        if (timed.arrival < (minute - 1) * 60) {
            before = reduce(std::move(before), timed.event);
        } else if (timed.arrival < minute * 60) {
            window.push_back(&timed.event);
        }
    }
    for (auto _ : bench) {
        bench.PauseTiming();
        ReducerState state = before;
        bench.ResumeTiming();
        for (const ServerEvent* event : window) {
            state = reduce(std::move(state), *event);
            if (withRender) {
                RenderedOutput output = render(state);
                benchmark::DoNotOptimize(output);
            }
        }
        benchmark::DoNotOptimize(state);
    }
    bench.SetItemsProcessed(static_cast<int64_t>(bench.iterations() * window.size()));
    bench.counters["events"] = static_cast<double>(window.size());
    bench.counters["segments"] = static_cast<double>(before.segmentsMap.size());
}

void BM_TranscriptReduceAndRender(benchmark::State& bench) { foldMinute(bench, true); }
void BM_TranscriptReduceOnly(benchmark::State& bench) { foldMinute(bench, false); }

BENCHMARK(BM_TranscriptReduceAndRender)->Arg(1)->Arg(10)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TranscriptReduceOnly)->Arg(1)->Arg(10)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace veska
