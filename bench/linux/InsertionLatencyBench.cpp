// Latencies of the insertion side over the private test desktop, against the Qt Widgets target application
// (tools/fields): from a final text to its verified accessibility set in a focused QLineEdit (the client's side
// of the accessibility path), and from a paste to the restore of the user's clipboard.

#include <benchmark/benchmark.h>

#include <QProcess>
#include <QProcessEnvironment>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>
#include <asio/io_context.hpp>

#include "BenchDesktop.h"
#include "VeskaCore/Runtime/Task.h"
#include "VeskaCore/Transport/SystemVeskaClock.h"
#include "VeskaInput/Insertion/TextInserter.h"
#include "VeskaLinux/Accessibility/AtspiAccessibility.h"
#include "VeskaLinux/Clipboard/QtClipboardStore.h"
#include "VeskaLinux/Input/X11PasteKeystroke.h"
#include "VeskaLinux/Workspace/X11FrontmostApplicationProbe.h"

namespace veska {
namespace {

using Clock = std::chrono::steady_clock;

// Taken by value because it is sorted here. The percentiles are plain indexes without
// interpolation: 200 samples give indexes 100 and 180, while 10 give 5 and 9, so the 90th
// percentile of the short paste run is its slowest sample. The empty check guards that indexing
// when a run stops before its first sample.
void reportInsertionSpread(benchmark::State& state, std::vector<double> seconds) {
    if (seconds.empty()) {
        return;
    }
    std::sort(seconds.begin(), seconds.end());
    state.counters["median_ms"] = benchmark::Counter(seconds[seconds.size() / 2] * 1000.0);
    state.counters["p90_ms"] = benchmark::Counter(seconds[seconds.size() * 9 / 10] * 1000.0);
}

// The Qt target with its line edit focused, and the insertion stack of the application around it.
struct InsertionRig {
    // Members are destroyed in reverse order, so the inserter goes before the probe, the clock and
    // the context it was built with. Keep it declared after them.
    asio::io_context io;
    QProcess target;
    SystemVeskaClock clock;
    AtspiAccessibility accessibility;
    X11PasteKeystroke keystroke;
    std::unique_ptr<X11FrontmostApplicationProbe> frontmost;
    // Borrowed: setUp() hands ownership of the store to the inserter's dependencies and keeps this
    // pointer for the fetch callback.
    QtClipboardStore* clipboard = nullptr;
    std::unique_ptr<TextInserter> inserter;
    // Counts restore callbacks whatever their outcome; the paste benchmark waits for it to grow.
    int restores = 0;

    ~InsertionRig() {
        // Closing the target's standard input asks it to end; it is killed if it is still running
        // after three seconds. This runs before the members are destroyed, so the QProcess is
        // still usable.
        target.closeWriteChannel();
        if (!target.waitForFinished(3000)) {
            target.kill();
            target.waitForFinished(3000);
        }
    }

    // Empty on success, else why it could not be set up.
    std::string setUp() {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Makes Qt switch on its accessibility bridge even if no assistive technology has
        // announced itself; the focus check below depends on it. The xcb platform keeps the target
        // on X11, where the probe and the paste keystroke work.
        environment.insert("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
        environment.insert("QT_QPA_PLATFORM", "xcb");
        target.setProcessEnvironment(environment);
        target.start(VESKA_QT_FIELDS_HELPER, {"line", ""});
        // The target's first output line is the sign that it is up. Starting a process can be
        // slow, hence 20 seconds instead of the default 5.
        if (!bench::pumpUntil(
                io, [&] { return target.canReadLine(); }, std::chrono::seconds(20))) {
            return "the Qt target did not start";
        }
        const std::string ready = target.readLine().toStdString();
        // The process ID follows a six-character prefix, and stoi stops at the line's end. It is
        // compared with the focus snapshots below.
        const std::int32_t pid = std::stoi(ready.substr(6));
        auto probe = X11FrontmostApplicationProbe::open();
        if (!probe.ok()) {
            return probe.error();
        }
        frontmost = std::move(probe.value());
        auto store = std::make_unique<QtClipboardStore>();
        clipboard = store.get();
        // Both callbacks capture this, so the rig has to stay at one address while the inserter
        // lives.
        inserter = std::make_unique<TextInserter>(
            TextInserter::Dependencies{accessibility, keystroke, *frontmost, clock, io.get_executor(), std::move(store),
                                       [this] { return clipboard->transientTextFetched(); },
                                       [this](const ClipboardRestoreOutcome&) { ++restores; }});
        bool focused = false;
        // Focus may reach the accessibility bus some time after the ready line, so snapshots are
        // repeated, up to 100 times, until one names the target's process. A snapshot of another
        // process just leads to the next attempt.
        for (int attempt = 0; attempt < 100 && !focused; ++attempt) {
            std::optional<FocusSnapshot> snapshot;
            // The coroutine gets what it needs as parameters, which live in its frame. Captures
            // would live in the temporary lambda, which is gone at the end of this statement while
            // the coroutine may still be suspended.
            Task::spawn(io.get_executor(),
                        [](AtspiAccessibility& layer, std::optional<FocusSnapshot>& out) -> Awaitable<void> {
                            out = co_await layer.snapshot();
                        }(accessibility, snapshot));
            bench::pumpUntil(io, [&] { return snapshot.has_value(); });
            focused = snapshot && snapshot->pid == pid;
        }
        return focused ? std::string() : "the accessibility bus never showed the target's focus";
    }

    // Runs the asynchronous insert to its end by pumping Qt and the context on this thread. The
    // result is empty if no outcome came within the default five seconds; an empty optional
    // compares unequal to any outcome, so the callers' comparisons treat a timeout as a failure.
    std::optional<InsertOutcome> insert(const std::string& text, bool pasteOnly) {
        std::optional<InsertOutcome> outcome;
        Task::spawn(io.get_executor(),
                    [](TextInserter& inserter, std::string inserted, bool paste,
                       std::optional<InsertOutcome>& out) -> Awaitable<void> {
                        out = co_await inserter.insert(std::move(inserted), paste, false);
                    }(*inserter, text, pasteOnly, outcome));
        bench::pumpUntil(io, [&] { return outcome.has_value(); });
        return outcome;
    }
};

void BM_FinalTextToVerifiedQtField(benchmark::State& state) {
    if (!bench::inDesktopSession()) {
        state.SkipWithError("needs the private test desktop (scripts/desktop-session.sh)");
        return;
    }
    // Set up once outside the loop, so process start and the focus search are not in the
    // latencies.
    InsertionRig rig;
    if (const std::string problem = rig.setUp(); !problem.empty()) {
        state.SkipWithError(problem.c_str());
        return;
    }
    std::vector<double> latencies;
    for (auto _ : state) {
        const auto start = Clock::now();
        const auto outcome = rig.insert("caf\xC3\xA9 ", false);
        const auto end = Clock::now();
        if (outcome != InsertOutcome::ax(AXInsertVerdict::verified)) {
            state.SkipWithError("the set was not verified");
            break;
        }
        latencies.push_back(std::chrono::duration<double>(end - start).count());
        // UseManualTime makes the library use this value instead of its own clock, so it has to be
        // set in each completed iteration.
        state.SetIterationTime(latencies.back());
    }
    reportInsertionSpread(state, latencies);
}
BENCHMARK(BM_FinalTextToVerifiedQtField)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);

void BM_PasteToClipboardRestored(benchmark::State& state) {
    if (!bench::inDesktopSession()) {
        state.SkipWithError("needs the private test desktop (scripts/desktop-session.sh)");
        return;
    }
    InsertionRig rig;
    if (const std::string problem = rig.setUp(); !problem.empty()) {
        state.SkipWithError(problem.c_str());
        return;
    }
    std::vector<double> latencies;
    for (auto _ : state) {
        // Read before the insert, because the restore callback may already run while insert()
        // pumps the context; a count taken afterwards could miss it and wait in vain.
        const int before = rig.restores;
        const auto start = Clock::now();
        if (rig.insert("pasted ", true) != InsertOutcome::paste()) {
            state.SkipWithError("the paste was refused");
            break;
        }
        // The interval ends when this wait sees the restore, so it covers the insertion as well as
        // the delay before the clipboard is given back.
        if (!bench::pumpUntil(
                rig.io, [&] { return rig.restores > before; }, std::chrono::seconds(10))) {
            state.SkipWithError("the clipboard was not restored");
            break;
        }
        latencies.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        state.SetIterationTime(latencies.back());
    }
    reportInsertionSpread(state, latencies);
}
BENCHMARK(BM_PasteToClipboardRestored)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
}  // namespace veska
