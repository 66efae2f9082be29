// veska: push-to-talk dictation for the desktop. No main window: the bubble shows the live text, the final text
// goes into the focused field of the front application.
//
//     VESKA_SERVER=ws://127.0.0.1:8765 veska
//
// Started again while it runs for the same user on the same display, it opens the running program's popover with
// the keyboard focus in it and exits 0 (1 when that program does not answer).

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QTimer>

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

// Qt's accessibility bridge holds each key event until the accessibility registry answers whether a screen
// reader takes it (at most 100 ms), and frees its copy only when it hands the event on. A key released as the
// program quits (the Return that chose Quit) is still held when the event loop ends, and that copy is never
// freed. This notes when a key event last came, so that the end can wait for the bridge's answers.
class LastKeyEvent final : public QObject {
public:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
            at = std::chrono::steady_clock::now();
        }
        return false;
    }
    std::optional<std::chrono::steady_clock::time_point> at;
};

// After a key shortly before the end: the bridge's answers come (or its wait ends) while no new input is taken.
void letHeldKeysGo(const LastKeyEvent& lastKey) {
    constexpr auto kRecent = std::chrono::seconds(1);
    constexpr auto kBridgeAnswer = std::chrono::milliseconds(150);
    if (!lastKey.at || std::chrono::steady_clock::now() - *lastKey.at > kRecent) {
        return;
    }
    QEventLoop loop;
    QTimer::singleShot(kBridgeAnswer, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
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
    LastKeyEvent lastKey;
    application.installEventFilter(&lastKey);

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
        letHeldKeysGo(lastKey);
        shell.log("quitting");
        shell.terminate();
    }
    return status;
}
