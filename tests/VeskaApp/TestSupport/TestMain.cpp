#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>
#include <string>

#include "TestSupport/RelaunchProbe.h"

// One GUI application for the whole run. The coordinator's tests never need a display; the shell's window and
// tray tests use the private test desktop's X server when it is there (scripts/desktop-session.sh) and skip
// otherwise. The program also stands in for the program the relaunch helper starts (RelaunchProbe.h).
int main(int argc, char** argv) {
    if (const auto probe = veska::testkit::runRelaunchProbe(argc, argv)) {
        return *probe;
    }
    ::testing::InitGoogleTest(&argc, argv);
    const char* desktop = std::getenv("VESKA_DESKTOP_SESSION");
    const bool onDesktop = desktop != nullptr && std::string(desktop) == "1" && std::getenv("DISPLAY") != nullptr;
    setenv("QT_QPA_PLATFORM", onDesktop ? "xcb" : "offscreen", 1);
    setenv("QT_QUICK_BACKEND", "software", 1);
    setenv("QT_QUICK_CONTROLS_STYLE", "Basic", 1);
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    return RUN_ALL_TESTS();
}
