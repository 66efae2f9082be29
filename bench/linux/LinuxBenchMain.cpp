// A Qt application around the benchmarks: the key listener's socket notifier needs Qt's event loop.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>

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
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
