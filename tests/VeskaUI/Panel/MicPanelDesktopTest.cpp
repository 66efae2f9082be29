#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QProcess>
#include <QRegion>
#include <QScreen>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TestSupport/GuiTestSuite.h"
#include "TestSupport/SnapshotImage.h"
#include "VeskaLinux/Panel/X11PanelWindowSystem.h"
#include "VeskaUI/MicPanel/MicPanelController.h"
#include "VeskaUI/MicPanel/MicView.h"
#include "VeskaUI/Panel/PanelInvariants.h"
#include "VeskaUiModel/Contrast/UiTokens.h"
#include "VeskaUiModel/EdgePlacement/EdgePlacement.h"

namespace veska {
namespace mic_panel_desktop_test {

// Runs one of the test desktop's tools (xdotool, xrandr, python3) while the event loop keeps running, so the
// panel answers the X server and the accessibility bus meanwhile. Returns the exit status, -1 when it failed.
QString lastErrors_;

int runWhilePumping(const QString& program, const QStringList& arguments, QByteArray* output = nullptr) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted(5000)) {
        return -1;
    }
    testkit::GuiTestSuite::processUntil([&] { return process.state() == QProcess::NotRunning; }, 15000);
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(2000);
        return -1;
    }
    if (output != nullptr) {
        *output = process.readAllStandardOutput();
    }
    lastErrors_ = QString::fromUtf8(process.readAllStandardError());
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}
// Pointer moves go without --sync, which waits forever when the pointer is already there; each call's events
// reach the server before the next call starts, so the order holds.
int xdotool(const QStringList& arguments) { return runWhilePumping(QStringLiteral("xdotool"), arguments); }
int xrandr(const QString& arguments) {
    return runWhilePumping(QStringLiteral("xrandr"), arguments.split(QLatin1Char(' ')));
}

const QString kRight = QStringLiteral("--setmonitor veska-right 640/169x800/212+640+0 none");

// The test desktop's one 1280 x 800 screen split into two 640-wide monitors, as RandR reports them to clients.
bool splitScreen() {
    return std::system("xrandr --setmonitor veska-left 640/169x800/212+0+0 screen >/dev/null 2>&1") == 0 &&
           std::system("xrandr --setmonitor veska-right 640/169x800/212+640+0 none >/dev/null 2>&1") == 0;
}
void joinScreen() {
    (void)std::system("xrandr --delmonitor veska-right >/dev/null 2>&1");
    (void)std::system("xrandr --delmonitor veska-left >/dev/null 2>&1");
}

QScreen* screenNamed(const QString& name) {
    for (QScreen* screen : QGuiApplication::screens()) {
        if (screen->name() == name) {
            return screen;
        }
    }
    return nullptr;
}

// The microphone panel on a real X server with a window manager and two monitors; the pointer is driven with
// XTest (xdotool), the accessibility press comes from another process over the accessibility bus.
class MicPanelDesktopTest : public testkit::GuiTestSuite {
protected:
    static void SetUpTestSuite() {
        if (testkit::inDesktopSession()) {
            splitOk() = splitScreen();
            // The bridge starts with the application when the bus asks for it; this makes it not wait for that.
            setenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1", 1);
        }
        startApplication(true);
    }
    static void TearDownTestSuite() {
        stopApplication();
        if (testkit::inDesktopSession()) {
            joinScreen();
        }
    }
    static bool& splitOk() {
        static bool ok = false;
        return ok;
    }

    void SetUp() override {
        if (!testkit::inDesktopSession()) {
            GTEST_SKIP() << "needs the private test desktop: run it through scripts/desktop-session.sh "
                            "(VESKA_DESKTOP_SESSION is not set)";
        }
        ASSERT_TRUE(splitOk()) << "xrandr could not split the screen";
        ASSERT_TRUE(processUntil([] { return QGuiApplication::screens().size() == 2; }, 5000));
        windowSystem_ = X11PanelWindowSystem::open();
        ASSERT_NE(windowSystem_, nullptr);
    }
    void TearDown() override {
        controller_.reset();
        if (!testkit::inDesktopSession()) {
            return;
        }
        // Whatever a test did to the monitors, the next one starts from the split.
        if (screenNamed(QStringLiteral("veska-right")) == nullptr ||
            screenNamed(QStringLiteral("veska-right"))->geometry() != QRect(640, 0, 640, 800)) {
            xrandr(QStringLiteral("--delmonitor veska-right"));
            xrandr(kRight);
            processUntil([] { return QGuiApplication::screens().size() == 2; }, 5000);
        }
    }

    void make() {
        controller_ = std::make_unique<MicPanelController>(
            MicPlacementStore{[this] { return stored_; },
                              [this](std::optional<std::uint32_t> id, double relativeY) {
                                  ++saves_;
                                  stored_ = MicPlacementValue{id, relativeY};
                              }},
            *windowSystem_, *engine());
        controller_->micView().onClick = [this] { ++clicks_; };
        controller_->onMove = [this] { ++moves_; };
        controller_->show();
        ASSERT_TRUE(processUntil([this] {
            const auto facts = windowSystem_->inspect(controller_->panel().winId());
            return controller_->panel().isExposed() && facts && facts->above;
        }));
    }

    // Where the panel's left-top corner goes for the disc at `relativeY` on the right edge of `screen`.
    static QPoint pinnedOn(const QScreen& screen, double relativeY) {
        const QRect free = screen.availableGeometry();
        const double travel = free.height() - EdgePlacement::micSize - 2 * EdgePlacement::inset;
        const double fromBottom = travel <= 0 ? (free.height() - EdgePlacement::micSize) / 2
                                              : EdgePlacement::inset + relativeY * travel;
        // y-down: the disc's top is the free area's bottom less its height above the bottom and its size.
        const double discTop = free.bottom() + 1 - fromBottom - EdgePlacement::micSize;
        return QPoint(free.right() + 1 - 68 - 12, static_cast<int>(std::lround(discTop)) - 12);
    }
    QPoint discCentre() { return controller_->panel().position() + QPoint(40, 40); }
    bool settlesAt(QPoint position) {
        return processUntil([&] { return controller_->panel().position() == position; }, 5000);
    }

    MicPlacementValue stored_{std::nullopt, 0.5};
    int saves_ = 0;
    int clicks_ = 0;
    int moves_ = 0;
    std::unique_ptr<X11PanelWindowSystem> windowSystem_;
    std::unique_ptr<MicPanelController> controller_;
};

TEST_F(MicPanelDesktopTest, ThePanelPinsToTheMainMonitorKeepsThePanelRulesAndAClickLeavesTheFocus) {
    make();
    QScreen* main = QGuiApplication::primaryScreen();
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(controller_->panel().position(), pinnedOn(*main, 0.5));
    EXPECT_EQ(saves_, 0);

    const PanelFacts facts = controller_->panel().facts();
    EXPECT_EQ(PanelInvariants::violations(facts), std::vector<std::string>{});
    // No compositing manager: the window is cut to the disc, with no shadow.
    EXPECT_FALSE(windowSystem_->translucentWindows());
    const QRegion disc = controller_->panel().mask();
    EXPECT_TRUE(QRect(12, 12, 56, 56).contains(disc.boundingRect()));
    EXPECT_TRUE(disc.contains(QPoint(40, 40)));
    EXPECT_FALSE(disc.contains(QPoint(14, 14)));
    EXPECT_FALSE(disc.contains(QPoint(40, 80)));
    controller_->micView().setTimerText(std::string("0:42"));
    controller_->micView().setLook(MicLook::recording);
    processUntil([this] { return controller_->panel().mask().contains(QPoint(40, 80)); });
    drawnFrame(controller_->panel());
    // With the timer shown, its label is part of the window too.
    EXPECT_TRUE(controller_->panel().mask().contains(QPoint(40, 80)));
    const QImage picture = testkit::snapshotImage(controller_->panel(), snapshotFolder() / "xvfb-recording-mic.png");
    ASSERT_EQ(picture.size(), testkit::devicePixelSize(controller_->panel()));
    // The recording disc's fill inside the disc, clear of the glyph.
    EXPECT_TRUE(testkit::opaqueNear(picture.pixelColor(40, 17), UiTokens::vermilion));
    // What the screen shows: the cut-out window over the desktop, a little of the desktop around it.
    const QRect around = controller_->panel().geometry().adjusted(-10, -10, 10, 10);
    EXPECT_EQ(
        runWhilePumping(
            QStringLiteral("import"),
            {QStringLiteral("-window"), QStringLiteral("root"), QStringLiteral("-crop"),
             QStringLiteral("%1x%2+%3+%4").arg(around.width()).arg(around.height()).arg(around.x()).arg(around.y()),
             QString::fromStdString((snapshotFolder() / "xvfb-screen-mic.png").string())}),
        0);
    controller_->micView().setTimerText(std::nullopt);
    controller_->micView().setLook(MicLook::idle);

    const QPoint centre = discCentre();
    ASSERT_EQ(xdotool({QStringLiteral("mousemove"), QString::number(centre.x()), QString::number(centre.y()),
                       QStringLiteral("click"), QStringLiteral("1")}),
              0);
    ASSERT_TRUE(processUntil([this] { return clicks_ == 1; }));
    // The panel never became the active window. The window manager is another process that acts in its own time,
    // with nothing here to drive or to wait for: a focus it wrongly moved shows up within this short wait.
    processFor(200);
    EXPECT_NE(windowSystem_->activeWindow(), controller_->panel().winId());
    EXPECT_EQ(QGuiApplication::focusWindow(), nullptr);
    // A click beside the disc, inside the window's square, is not the microphone's.
    ASSERT_EQ(
        xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(controller_->panel().x() + 3),
                 QString::number(controller_->panel().y() + 3), QStringLiteral("click"), QStringLiteral("1")}),
        0);
    // A click wrongly taken comes back through the X server from another process: nothing here marks the moment
    // it would have arrived, so it is given this short wait.
    processFor(200);
    EXPECT_EQ(clicks_, 1);
}

TEST_F(MicPanelDesktopTest, ThreePointsClickFourPointsDragAndAReleaseOnTheOtherMonitorSnapsThere) {
    make();
    QPoint centre = discCentre();
    const QString x = QString::number(centre.x());
    const QString y = QString::number(centre.y());
    ASSERT_EQ(xdotool({QStringLiteral("mousemove"), x, y}), 0);
    ASSERT_EQ(xdotool({QStringLiteral("mousedown"), QStringLiteral("1")}), 0);
    ASSERT_EQ(xdotool({QStringLiteral("mousemove"), QString::number(centre.x() + 3), QString::number(centre.y() + 3)}),
              0);
    ASSERT_EQ(xdotool({QStringLiteral("mouseup"), QStringLiteral("1")}), 0);
    ASSERT_TRUE(processUntil([this] { return clicks_ == 1; }));
    EXPECT_EQ(moves_, 0);

    // Four points up: a drag; the window follows vertically only.
    const QPoint origin = controller_->panel().position();
    ASSERT_EQ(xdotool({QStringLiteral("mousemove"), x, y}), 0);
    ASSERT_EQ(xdotool({QStringLiteral("mousedown"), QStringLiteral("1")}), 0);
    ASSERT_EQ(xdotool({QStringLiteral("mousemove"), x, QString::number(centre.y() - 4)}), 0);
    ASSERT_TRUE(settlesAt(origin + QPoint(0, -4)));
    ASSERT_EQ(xdotool({QStringLiteral("mousemove"), QStringLiteral("900"), QString::number(centre.y() - 150)}), 0);
    ASSERT_TRUE(settlesAt(origin + QPoint(0, -150)));
    EXPECT_GE(moves_, 2);
    // The disc's centre is still over the left monitor: the release snaps back to its edge at the new height.
    ASSERT_EQ(xdotool({QStringLiteral("mouseup"), QStringLiteral("1")}), 0);
    ASSERT_TRUE(processUntil([this] { return saves_ == 1; }));
    EXPECT_EQ(clicks_, 1);
    EXPECT_EQ(controller_->panel().position(), origin + QPoint(0, -150));
    QScreen* left = screenNamed(QStringLiteral("veska-left"));
    QScreen* right = screenNamed(QStringLiteral("veska-right"));
    ASSERT_NE(left, nullptr);
    ASSERT_NE(right, nullptr);
    EXPECT_EQ(stored_.screenId, MicPlacement::displayId("veska-left", left->serialNumber().toStdString()));

    // Now a drag with a sideways wiggle, ended with the disc's centre placed over the right monitor by moving the
    // window there (a drag never moves it sideways): the snap picks the monitor under the centre.
    controller_->panel().setPosition(QPoint(700, 300));
    settlesAt(QPoint(700, 300));
    drawnFrame(controller_->panel());
    centre = discCentre();
    ASSERT_EQ(xdotool({QStringLiteral("mousemove"), QString::number(centre.x()), QString::number(centre.y())}), 0);
    ASSERT_EQ(xdotool({QStringLiteral("mousedown"), QStringLiteral("1")}), 0);
    ASSERT_EQ(
        xdotool({QStringLiteral("mousemove"), QString::number(centre.x() - 30), QString::number(centre.y() + 100)}), 0);
    ASSERT_TRUE(settlesAt(QPoint(700, 400)));
    ASSERT_EQ(xdotool({QStringLiteral("mouseup"), QStringLiteral("1")}), 0);
    ASSERT_TRUE(processUntil([this] { return saves_ == 2; }));
    EXPECT_EQ(controller_->panel().x(), 1280 - 68 - 12);
    EXPECT_EQ(stored_.screenId, MicPlacement::displayId("veska-right", right->serialNumber().toStdString()));
    EXPECT_EQ(controller_->panel().position(), pinnedOn(*right, stored_.relativeY));
    EXPECT_EQ(clicks_, 1);
}

TEST_F(MicPanelDesktopTest, RepinsWhenTheMonitorGoesAwayOrChangesSizeAndKeepsTheStoredFraction) {
    QScreen* right = screenNamed(QStringLiteral("veska-right"));
    ASSERT_NE(right, nullptr);
    stored_ = MicPlacementValue{MicPlacement::displayId("veska-right", right->serialNumber().toStdString()), 0.75};
    make();
    EXPECT_EQ(controller_->panel().position(), pinnedOn(*right, 0.75));

    // The monitor goes away: the main monitor at the stored fraction; the stored id stays.
    ASSERT_EQ(xrandr(QStringLiteral("--delmonitor veska-right")), 0);
    ASSERT_TRUE(processUntil([] { return QGuiApplication::screens().size() == 1; }, 5000));
    EXPECT_TRUE(settlesAt(pinnedOn(*QGuiApplication::primaryScreen(), 0.75)));
    EXPECT_EQ(saves_, 0);

    // It comes back 80 high, too short to use the fraction: the disc is centred on it, nothing stored.
    ASSERT_EQ(xrandr(QStringLiteral("--setmonitor veska-right 640/169x80/21+640+0 none")), 0);
    ASSERT_TRUE(processUntil([] { return QGuiApplication::screens().size() == 2; }, 5000));
    right = screenNamed(QStringLiteral("veska-right"));
    ASSERT_NE(right, nullptr);
    EXPECT_TRUE(settlesAt(QPoint(1280 - 80, 12 - 12))) << controller_->panel().x() << "," << controller_->panel().y();
    EXPECT_EQ(saves_, 0);
    EXPECT_EQ(stored_.relativeY, 0.75);

    // Full size again: back at the stored fraction.
    ASSERT_EQ(xrandr(QStringLiteral("--delmonitor veska-right")), 0);
    ASSERT_EQ(xrandr(kRight), 0);
    ASSERT_TRUE(processUntil(
        [] {
            QScreen* screen = screenNamed(QStringLiteral("veska-right"));
            return screen != nullptr && screen->geometry().height() == 800;
        },
        5000));
    EXPECT_TRUE(settlesAt(pinnedOn(*screenNamed(QStringLiteral("veska-right")), 0.75)));
    EXPECT_EQ(saves_, 0);
}

TEST_F(MicPanelDesktopTest, AnAccessibilityPressFromAnotherProcessClicks) {
    if (applicationsStarted() > 1) {
        GTEST_SKIP() << "the toolkit joins the accessibility bus only with the first application object of a "
                        "process; CTest runs this test in a process of its own";
    }
    make();
    controller_->micView().setAccessibilityLabel(QStringLiteral("Start dictation"));
    QByteArray output;
    const int status = runWhilePumping(
        // The system interpreter: it has the accessibility bindings (python3-gi), a user-installed one may not.
        QStringLiteral("/usr/bin/python3"),
        {QStringLiteral(VESKA_SOURCE_DIR "/tests/VeskaUI/helpers/atspi_press.py"),
         QString::number(QCoreApplication::applicationPid()), QStringLiteral("Start dictation")},
        &output);
    EXPECT_EQ(status, 0) << output.toStdString() << lastErrors_.toStdString();
    EXPECT_TRUE(processUntil([this] { return clicks_ == 1; }));
    EXPECT_NE(windowSystem_->activeWindow(), controller_->panel().winId());
}

}  // namespace mic_panel_desktop_test
}  // namespace veska
