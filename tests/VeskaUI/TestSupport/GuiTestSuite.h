#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QQmlEngine>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "VeskaUI/Theme/QmlTypes.h"
#include "VeskaUI/Theme/VeskaFonts.h"

namespace veska::testkit {

inline bool inDesktopSession() {
    const char* flag = std::getenv("VESKA_DESKTOP_SESSION");
    return flag != nullptr && std::string(flag) == "1";
}

// A GUI application for one test suite (the executor tests make and destroy application objects of their own,
// so none may outlive a suite). Offscreen rendering with the software backend unless `onDesktop` and the private
// test desktop is there. The repository's fonts are registered when the set-up fetched them.
class GuiTestSuite : public ::testing::Test {
public:
    static void startApplication(bool onDesktop) {
        setenv("QT_QPA_PLATFORM", onDesktop && inDesktopSession() ? "xcb" : "offscreen", 1);
        setenv("QT_QUICK_BACKEND", "software", 1);
        // Keep the tests independent of the user's Qt settings and style.
        setenv("QT_QUICK_CONTROLS_STYLE", "Basic", 1);
        static int argc = 1;
        static char name[] = "VeskaUITests";
        static char* argv[] = {name, nullptr};
        app() = std::make_unique<QApplication>(argc, argv);
        ++applicationsStarted();
        VeskaFonts::registerBundled(std::filesystem::path(VESKA_SOURCE_DIR) / "Resources" / "Fonts");
        registerVeskaQmlTypes();
        engine() = std::make_unique<QQmlEngine>();
    }
    static void stopApplication() {
        engine().reset();
        app().reset();
    }

    static void SetUpTestSuite() { startApplication(false); }
    static void TearDownTestSuite() { stopApplication(); }

    // How many application objects this process has made. Some toolkit services (the accessibility bridge's
    // bus connection) come up only for the first one.
    static int& applicationsStarted() {
        static int count = 0;
        return count;
    }

    static std::unique_ptr<QApplication>& app() {
        static std::unique_ptr<QApplication> instance;
        return instance;
    }
    static std::unique_ptr<QQmlEngine>& engine() {
        static std::unique_ptr<QQmlEngine> instance;
        return instance;
    }

    // Runs the event loop until `done` holds or the time is up; returns `done()`.
    static bool processUntil(const std::function<bool()>& done, int timeoutMs = 3000) {
        QElapsedTimer timer;
        timer.start();
        while (!done() && timer.elapsed() < timeoutMs) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        return done();
    }
    static void processFor(int ms) {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < ms) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
    }

    // Where the tests leave their PNG files: "snapshots" in this module's build folder.
    static std::filesystem::path snapshotFolder() {
        const std::filesystem::path folder = VESKA_SNAPSHOT_DIR;
        std::filesystem::create_directories(folder);
        return folder;
    }
};

}  // namespace veska::testkit
