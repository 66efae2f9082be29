// veska: push-to-talk dictation for the desktop. No main window: the bubble shows the live text, the final text
// goes into the focused field of the front application.
//
//     VESKA_SERVER=ws://127.0.0.1:8765 veska
//
// Exits 1 at once when another instance of the same user runs on the same display.

#include <QApplication>
#include <QSocketNotifier>

#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <iostream>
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
        status = QApplication::exec();
        shell.log("quitting");
        shell.terminate();
    }
    return status;
}
