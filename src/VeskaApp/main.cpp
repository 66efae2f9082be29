// veska: push-to-talk dictation for the desktop. No main window: the bubble shows the live text, the final text
// goes into the focused field of the front application.
//
//     VESKA_SERVER=ws://127.0.0.1:8765 veska
//
// Started again while it runs for the same user on the same display, it opens the running program's popover with
// the keyboard focus in it and exits 0 (1 when that program does not answer).

#include <QApplication>
#include <QSocketNotifier>

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "VeskaApp/Shell/AppShell.h"
#include "VeskaApp/Shell/SceneGraph.h"
#include "VeskaApp/Shell/SingleInstance.h"

namespace {

int signalPipe[2] = {-1, -1};

void onSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
}

}  // namespace

int main(int argc, char** argv) {
    const auto folder = veska::SingleInstance::lockFolder(
        veska::SingleInstance::displayKey(std::getenv("DISPLAY"), std::getenv("WAYLAND_DISPLAY")));
    if (!folder) {
        std::cerr << "veska: " << folder.error() << '\n';
        return 1;
    }
    auto instance = veska::SingleInstance::acquire(*folder);
    if (!instance) {
        if (instance.error() == veska::SingleInstance::alreadyRunning) {
            // A launcher or a terminal is the keyboard's way to the running program's windows.
            const auto shown = veska::SingleInstance::askRunningToShow(*folder, std::chrono::seconds(5));
            if (shown) {
                std::cerr << "veska: Veska is already running in this session; its menu is open.\n";
                return 0;
            }
            std::cerr << "veska: " << instance.error() << " (" << shown.error() << ")\n";
            return 1;
        }
        std::cerr << "veska: " << instance.error() << '\n';
        return 1;
    }
    veska::useProgramSceneGraph();
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setApplicationName("Veska");

    // SIGTERM and SIGINT end the event loop, so the clipboard is restored before the process ends.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) == 0) {
        struct sigaction action {};
        action.sa_handler = onSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(SIGTERM, &action, nullptr);
        sigaction(SIGINT, &action, nullptr);
    }
    QSocketNotifier signalNotifier(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, [] { QCoreApplication::quit(); });

    std::vector<std::string> arguments(argv, argv + argc);
    int status = 0;
    {
        veska::AppShell shell(veska::AppShell::processEnvironment(), arguments);
        shell.launch();
        // Later starts ask for the popover instead of running (askRunningToShow).
        std::optional<QSocketNotifier> requests;
        if (auto listening = instance->listen()) {
            requests.emplace(*listening, QSocketNotifier::Read);
            QObject::connect(&*requests, &QSocketNotifier::activated, [&shell, &instance] {
                while (auto request = instance->takeRequest()) {
                    shell.log("started again: the popover opens");
                    shell.presentPopover();
                    veska::SingleInstance::answer(*request);
                }
            });
        } else {
            shell.log("a second start cannot reach this program: " + listening.error());
        }
        status = QApplication::exec();
        shell.log("quitting");
        shell.terminate();
    }
    return status;
}
