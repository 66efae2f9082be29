// A Qt GUI application around the benchmarks: the key listener's socket notifier needs Qt's event loop, and the
// insertion benchmarks the clipboard.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>

#include <cstdlib>
#include <string>

#include "BenchDesktop.h"

namespace veska::bench {

bool inDesktopSession() {
    const char* flag = std::getenv("VESKA_DESKTOP_SESSION");
    return flag != nullptr && std::string(flag) == "1";
}

bool pumpUntil(asio::io_context& io, const std::function<bool()>& done, std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        io.restart();
        io.poll();
    }
    return true;
}

}  // namespace veska::bench

int main(int argc, char** argv) {
    if (veska::bench::inDesktopSession()) {
        setenv("QT_QPA_PLATFORM", "xcb", 1);
    } else {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
