#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>

#include <cstdlib>
#include <functional>
#include <memory>

#include "TestSupport/BubbleInputs.h"
#include "TestSupport/GuiTestSuite.h"
#include "VeskaLinux/Panel/X11PanelWindowSystem.h"
#include "VeskaUI/Bubble/BubbleMetrics.h"
#include "VeskaUI/Bubble/BubblePanelController.h"

namespace veska {
namespace {

// The test desktop's one 1280 x 800 screen split into two 640-wide monitors, as RandR reports them to clients.
bool splitScreen() {
    return std::system("xrandr --setmonitor veska-left 640/169x800/212+0+0 screen >/dev/null 2>&1") == 0 &&
           std::system("xrandr --setmonitor veska-right 640/169x800/212+640+0 none >/dev/null 2>&1") == 0;
}
void joinScreen() {
    (void)std::system("xrandr --delmonitor veska-right >/dev/null 2>&1");
    (void)std::system("xrandr --delmonitor veska-left >/dev/null 2>&1");
}

class MultiMonitorDesktopTest : public testkit::GuiTestSuite {
protected:
    static void SetUpTestSuite() {
        if (testkit::inDesktopSession()) {
            splitOk() = splitScreen();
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
        windowSystem_ = X11PanelWindowSystem::open();
        ASSERT_NE(windowSystem_, nullptr);
        store_ = std::make_unique<BubbleStore>();
        controller_ = std::make_unique<BubblePanelController>(
            *store_, [this] { return anchor_; }, *windowSystem_, *engine());
    }
    void TearDown() override {
        controller_.reset();
        store_.reset();
    }

    // The toolkit learns the window's new place only when the window manager confirms the move, which may come
    // after the next drawn frame: waits (a while) until `settled` holds for the frame, then returns the frame.
    QRect placeAt(UiRect anchor, const std::function<bool(const QRect&)>& settled) {
        anchor_ = anchor;
        testkit::finishWith(*store_, "On which monitor?");
        controller_->layout();
        drawnFrame(controller_->panel());
        processUntil([&] { return settled(controller_->panel().geometry()); });
        return controller_->panel().geometry();
    }

    UiRect anchor_{};
    std::unique_ptr<X11PanelWindowSystem> windowSystem_;
    std::unique_ptr<BubbleStore> store_;
    std::unique_ptr<BubblePanelController> controller_;
};

constexpr int kMonitorTestMargin = static_cast<int>(BubbleMetrics::shadowMargin);

TEST_F(MultiMonitorDesktopTest, QtReportsBothMonitorsAndTheBubbleKeepsToTheAnchorsMonitor) {
    const auto screens = QGuiApplication::screens();
    ASSERT_EQ(screens.size(), 2);
    EXPECT_EQ(screens[0]->geometry(), QRect(0, 0, 640, 800));
    EXPECT_EQ(screens[1]->geometry(), QRect(640, 0, 640, 800));

    // y-up anchors; the primary screen is 800 high, so y-down top = 800 - (y + height).
    // On the right monitor near its left edge: a third of 640 wide, held inside that monitor.
    QRect frame =
        placeAt(UiRect{660, 300, 56, 56}, [](const QRect& at) { return at.left() + kMonitorTestMargin == 640; });
    EXPECT_EQ(store_->width(), 204.0);
    EXPECT_EQ(frame.left() + kMonitorTestMargin, 640);
    EXPECT_EQ(frame.top() + kMonitorTestMargin, 800 - 356);

    // On the left monitor: beside the anchor, right edge 12 to its left.
    frame = placeAt(UiRect{560, 300, 56, 56},
                    [](const QRect& at) { return at.right() + 1 - kMonitorTestMargin == 560 - 12; });
    EXPECT_EQ(frame.right() + 1 - kMonitorTestMargin, 560 - 12);

    // Above every monitor: against the main screen's frame, top-aligned to it.
    frame = placeAt(UiRect{300, 5000, 56, 56}, [](const QRect& at) { return at.top() + kMonitorTestMargin == 0; });
    EXPECT_EQ(frame.top() + kMonitorTestMargin, 0);
}

TEST_F(MultiMonitorDesktopTest, AMonitorRemovedWhileRunningIsNoLongerUsed) {
    ASSERT_EQ(system("xrandr --delmonitor veska-right >/dev/null 2>&1"), 0);
    const bool reported = processUntil([] { return QGuiApplication::screens().size() == 1; }, 5000);
    // Put the monitor back for the suite's later tests whatever happened.
    const bool restored = system("xrandr --setmonitor veska-right 640/169x800/212+640+0 none >/dev/null 2>&1") == 0;
    ASSERT_TRUE(reported) << "Qt did not report the removed monitor";
    // Near the removed monitor's left edge the bubble was held inside it; now the anchor lies on no screen and
    // the main screen's frame, which does not clamp the right side, leaves the bubble simply beside the anchor.
    const QRect frame = placeAt(UiRect{660, 300, 56, 56},
                                [](const QRect& at) { return at.right() + 1 - kMonitorTestMargin == 660 - 12; });
    EXPECT_EQ(frame.right() + 1 - kMonitorTestMargin, 660 - 12);
    EXPECT_TRUE(restored);
    processUntil([] { return QGuiApplication::screens().size() == 2; }, 5000);
}

}  // namespace
}  // namespace veska
