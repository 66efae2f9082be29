#pragma once

#include <gtest/gtest.h>

#include <QAnimationDriver>
#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QQmlEngine>
#include <QQuickWindow>

#include <algorithm>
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
    // Runs the event loop until `window` has drawn a frame begun after this call: the queued work, the layouts'
    // polish and the scene have then caught up with what the test did before, and a snapshot shows that state.
    // The window must be shown; false when no frame came in time.
    static bool drawnFrame(QQuickWindow& window, int timeoutMs = 3000) {
        int frames = 0;
        const QMetaObject::Connection counting = QObject::connect(
            &window, &QQuickWindow::afterRendering, &window, [&frames] { ++frames; }, Qt::DirectConnection);
        window.update();
        const bool drawn = processUntil([&frames] { return frames > 0; }, timeoutMs);
        QObject::disconnect(counting);
        return drawn;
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

// Animation time under a test's control: while one exists on the GUI thread, Qt's animations (QML's, and
// QVariantAnimation) move only when the test advances it, frame by frame as the toolkit's own driver does, with
// the events each frame posted delivered before the next. A fade the test waits out takes no wall time, and a check
// that something did not happen within a time covers exactly that time. Real timers (QTimer, and QML Timer items
// while no other animation runs) keep the wall clock. Make it after the application and before the views.
class AnimationClock final : public QAnimationDriver {
public:
    static constexpr int frameMs = 16;

    AnimationClock() { install(); }
    // Stopped first: a driver still running when it is uninstalled makes the toolkit start its own wall-clock one
    // in its place, whose timer would outlive the suite's application object (animations of objects whose deletion
    // was deferred keep it running). Stopped, the toolkit starts its own when an animation next needs it.
    ~AnimationClock() override {
        if (isRunning()) {
            QAnimationDriver::stop();
        }
        uninstall();
    }
    AnimationClock(const AnimationClock&) = delete;
    AnimationClock& operator=(const AnimationClock&) = delete;

    qint64 elapsed() const override { return elapsedMs_; }

    // Moves animation time on by `ms`, one frame at a time.
    void advanceBy(int ms) {
        for (int left = ms; left > 0; left -= frameMs) {
            step(std::min(left, frameMs));
        }
    }
    // Moves animation time on, at most `boundMs`, and delivers events until `done` holds or `timeoutMs` of wall
    // time passed (what it waits for may also need a real timer, such as the window's frame); returns `done()`.
    bool advanceUntil(const std::function<bool()>& done, int boundMs = 3000, int timeoutMs = 3000) {
        QElapsedTimer wall;
        wall.start();
        for (int moved = 0; !done() && wall.elapsed() < timeoutMs;) {
            if (moved < boundMs) {
                step(frameMs);
                moved += frameMs;
            } else {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            }
        }
        return done();
    }
    // Lets `ms` of animation time pass, then waits for a frame of `window` when it is shown: the settled view the
    // test then reads or takes a snapshot of.
    bool settle(QQuickWindow& window, int ms) {
        advanceBy(ms);
        return !window.isVisible() || GuiTestSuite::drawnFrame(window);
    }

protected:
    // The toolkit reads elapsed() as the time since the driver last started.
    void start() override {
        elapsedMs_ = 0;
        QAnimationDriver::start();
    }

private:
    void step(int ms) {
        elapsedMs_ += ms;
        advanceAnimation();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }

    qint64 elapsedMs_ = 0;
};

}  // namespace veska::testkit
