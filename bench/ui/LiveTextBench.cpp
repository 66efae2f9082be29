// What one update of a take costs the interface as the take grows: the live bubble at three transcript lengths
// (a flat row of figures means the cost does not follow the transcript), and the dictation-log window while a
// take adds its entry. Rendered offscreen on the software renderer, as the bubble render benchmarks are.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QImage>
#include <QQmlEngine>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "VeskaUI/AppStore/AppStore.h"
#include "VeskaUI/Bubble/BubblePanelController.h"
#include "VeskaUI/Bubble/BubbleStore.h"
#include "VeskaUI/Popover/LogWindow.h"
#include "VeskaUiModel/Defaults/InMemoryKeyValueStore.h"

namespace veska {
namespace {

BubbleInput liveTextOf(std::string committed, std::string tentative) {
    RenderedOutput output;
    output.committedText = std::move(committed);
    output.tentativeText = std::move(tentative);
    return BubbleInput::take(TakeStateChange::textUpdated(std::move(output)));
}

// Plain prose of at least `chars` characters: words of varied length, as speech gives.
std::string prose(std::size_t chars) {
    static const char* const kWords[] = {"the",    "meeting", "moved", "to",   "Thursday",   "because",
                                         "half",   "of",      "us",    "were", "travelling", "and",
                                         "nobody", "could",   "find",  "a",    "room"};
    std::string text;
    for (std::size_t i = 0; text.size() < chars; ++i) {
        text += (text.empty() ? "" : " ") + std::string(kWords[i % std::size(kWords)]);
    }
    return text;
}

enum class LiveStep { tentativeWord = 0, committedWord = 1 };

// One live update of a take `chars` characters long: either the tentative tail gains a word, or the first
// tentative word becomes committed. Each iteration is one update laid out and rendered to a frame. Every 16
// updates the take goes back to its starting length (not timed), so the length stays near the one named.
void BM_LiveBubbleUpdate(benchmark::State& state) {
    const auto chars = static_cast<std::size_t>(state.range(0));
    const auto step = static_cast<LiveStep>(state.range(1));
    QQmlEngine engine;
    UnavailablePanelWindowSystem windowSystem("offscreen", true);
    BubbleStore store;
    BubblePanelController controller(
        store,
        [] {
            return UiRect{700, 300, 56, 56};
        },
        windowSystem, engine);
    store.send(BubbleInput::takeStarted());
    store.send(BubbleInput::take(TakeStateChange::stateChanged(TakeState::idle(), TakeState::recording())));

    const std::string start = prose(chars);
    std::string committed;
    std::string tentative;
    const auto render = [&] {
        QCoreApplication::sendPostedEvents();
        const QImage frame = controller.panel().grabWindow();
        benchmark::DoNotOptimize(frame.constBits());
    };
    int sinceStart = 0;
    std::uint64_t word = 0;
    for (auto _ : state) {
        if (sinceStart++ % 16 == 0) {
            state.PauseTiming();
            committed = start;
            tentative = "and then";
            store.send(liveTextOf(committed, tentative));
            render();
            state.ResumeTiming();
        }
        const std::string next = "word" + std::to_string(++word % 1000);
        if (step == LiveStep::committedWord) {
            const std::size_t blank = tentative.find(' ');
            committed += " " + tentative.substr(0, blank);
            tentative = tentative.substr(blank + 1) + " " + next;
        } else {
            tentative += " " + next;
        }
        store.send(liveTextOf(committed, tentative));
        render();
    }
}
BENCHMARK(BM_LiveBubbleUpdate)
    ->ArgNames({"chars", "commits"})
    ->ArgsProduct({{100, 2000, 8000}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

struct DiscardedClipboard final : TextClipboard {
    void writePlainText(std::string_view) override {}
};

DictationEntry dictationNumber(std::uint64_t n) {
    Uuid::Bytes bytes{};
    for (std::size_t i = 0; i < 8; ++i) {
        bytes[15 - i] = static_cast<std::uint8_t>(n >> (8 * i));
    }
    using namespace std::chrono_literals;
    return DictationEntry(Uuid(bytes), "Dictation number " + std::to_string(n) + " " + prose(160),
                          std::chrono::system_clock::time_point{} + 480000h + n * 1min, "Text Editor", 1234);
}

// The log window open with a full log (50 entries) while a take ends: one entry added, the oldest dropped, and
// the window's next frame.
void BM_LogWindowAddsAnEntry(benchmark::State& state) {
    QQmlEngine engine;
    InMemoryKeyValueStore defaults;
    DiscardedClipboard clipboard;
    AppStore store(defaults, std::nullopt, clipboard);
    LogWindow window(&engine, store);
    std::uint64_t n = 0;
    while (store.log().entries().size() < DictationLog::capacity) {
        store.add(dictationNumber(++n));
    }
    QCoreApplication::processEvents();
    benchmark::DoNotOptimize(window.grabWindow().constBits());
    for (auto _ : state) {
        store.add(dictationNumber(++n));
        QCoreApplication::sendPostedEvents();
        const QImage frame = window.grabWindow();
        benchmark::DoNotOptimize(frame.constBits());
    }
}
BENCHMARK(BM_LogWindowAddsAnEntry)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace veska
