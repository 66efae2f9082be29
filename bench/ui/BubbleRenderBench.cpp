// The bubble on the software renderer, offscreen: how long a state change takes to reach a rendered frame, and
// how much memory the shown bubble adds to the process.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QQmlEngine>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "VeskaUI/Bubble/BubblePanelController.h"
#include "VeskaUI/Bubble/BubbleStore.h"
#include "VeskaUI/Theme/QmlTypes.h"
#include "VeskaUI/Theme/VeskaFonts.h"

namespace veska {
namespace {

BubbleInput takeTo(TakeState state) {
    return BubbleInput::take(TakeStateChange::stateChanged(TakeState::idle(), std::move(state)));
}

BubbleInput words(int count) {
    RenderedOutput output;
    for (int i = 0; i < count; ++i) {
        output.committedText += "word" + std::to_string(i) + " ";
    }
    output.tentativeText = "next";
    return BubbleInput::take(TakeStateChange::textUpdated(std::move(output)));
}

long residentKilobytes() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

UiRect anchor() { return UiRect{700, 300, 56, 56}; }

// Memory of the bubble: the process's resident size with the engine alone, then with the bubble shown and
// rendered. Reported once as counters; registered first, so no earlier benchmark has loaded the view.
void BM_BubbleResidentMemory(benchmark::State& state) {
    QQmlEngine engine;
    QCoreApplication::processEvents();
    const long without = residentKilobytes();
    long with = without;
    {
        UnavailablePanelWindowSystem windowSystem("offscreen", true);
        BubbleStore store;
        BubblePanelController controller(store, &anchor, windowSystem, engine);
        store.send(BubbleInput::takeStarted());
        store.send(words(60));
        QCoreApplication::processEvents();
        benchmark::DoNotOptimize(controller.panel().grabWindow().constBits());
        with = residentKilobytes();
        for (auto _ : state) {
            benchmark::DoNotOptimize(store.kind());
        }
    }
    state.counters["rss_without_kb"] = static_cast<double>(without);
    state.counters["rss_with_bubble_kb"] = static_cast<double>(with);
    state.counters["bubble_kb"] = static_cast<double>(with - without);
}
BENCHMARK(BM_BubbleResidentMemory)->Iterations(1);

// One live-text update: the store publishes, the queued layout runs, and the window renders a frame.
void BM_LiveTextChangeToRenderedFrame(benchmark::State& state) {
    QQmlEngine engine;
    UnavailablePanelWindowSystem windowSystem("offscreen", true);
    BubbleStore store;
    BubblePanelController controller(store, &anchor, windowSystem, engine);
    store.send(BubbleInput::takeStarted());
    store.send(takeTo(TakeState::recording()));
    QCoreApplication::processEvents();
    int count = 10;
    for (auto _ : state) {
        store.send(words(++count % 200));
        QCoreApplication::sendPostedEvents();
        const QImage frame = controller.panel().grabWindow();
        benchmark::DoNotOptimize(frame.constBits());
    }
}
BENCHMARK(BM_LiveTextChangeToRenderedFrame)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace veska

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("QT_QUICK_BACKEND", "software", 1);
    QGuiApplication app(argc, argv);
    if (const auto fonts = veska::VeskaFonts::findBundledFolder(QCoreApplication::applicationDirPath().toStdString())) {
        veska::VeskaFonts::registerBundled(fonts);
    }
    veska::registerVeskaQmlTypes();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
