#include "VeskaUI/MicPanel/MicView.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QExposeEvent>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "TestSupport/GuiTestSuite.h"
#include "TestSupport/SnapshotImage.h"
#include "VeskaUI/MicPanel/MicMotion.h"
#include "VeskaUI/MicPanel/MicPanelController.h"
#include "VeskaUI/Panel/FloatingPanel.h"
#include "VeskaUI/Theme/InterfaceTokens.h"
#include "VeskaUiModel/Contrast/UiTokens.h"

namespace veska {
namespace mic_view_test {

MicScreens oneScreen() {
    MicScreens desktop;
    desktop.screens.push_back(MicScreen{ScreenArea{UiRect{0, 0, 1000, 800}, UiRect{0, 0, 1000, 776}}, 1});
    desktop.mainScreen = 0;
    desktop.flip.primaryHeight = 800;
    return desktop;
}

// The microphone view in its panel over an offscreen window: looks rendered to PNG files in the build tree,
// parts found by objectName, pointer events sent through the toolkit.
class MicViewTest : public testkit::GuiTestSuite {
protected:
    MicViewTest() {
        controller_ = std::make_unique<MicPanelController>(
            MicPlacementStore{[] { return MicPlacementValue{}; }, [](std::optional<std::uint32_t>, double) {}},
            windowSystem_, *engine(), &oneScreen);
        controller_->show();
        processUntil([this] { return controller_->panel().isExposed(); });
    }

    MicView& view() { return controller_->micView(); }
    QQuickItem* part(const char* name) { return view().findChild<QQuickItem*>(QString::fromLatin1(name)); }
    QObject* animation(const char* name) { return view().findChild<QObject*>(QString::fromLatin1(name)); }
    bool running(const char* name) { return animation(name)->property("running").toBool(); }

    // snapshots/<name>-mic.png, which measures the panel and shows the disc's outline at its top.
    QImage snap(const std::string& name) {
        drawnFrame(controller_->panel());
        const QImage image = testkit::snapshotImage(controller_->panel(), snapshotFolder() / (name + "-mic.png"));
        EXPECT_EQ(image.size(), testkit::devicePixelSize(controller_->panel())) << name;
        EXPECT_GT(testkit::coloursIn(image, QRect(28, 10, 24, 8)), 1) << name;
        return image;
    }

    // Pointer events at desktop (toolkit) positions, whatever the window's current place.
    QPoint local(QPoint global) { return global - controller_->panel().position(); }
    void press(QPoint global) { QTest::mousePress(&controller_->panel(), Qt::LeftButton, {}, local(global)); }
    void moveTo(QPoint global) { QTest::mouseMove(&controller_->panel(), local(global)); }
    void release(QPoint global) { QTest::mouseRelease(&controller_->panel(), Qt::LeftButton, {}, local(global)); }
    QPoint discCentre() { return controller_->panel().position() + QPoint(40, 40); }

    UnavailablePanelWindowSystem windowSystem_{"offscreen", true};
    std::unique_ptr<MicPanelController> controller_;
};

TEST_F(MicViewTest, EveryLookDrawsItsColoursGlyphRingAndSpinner) {
    struct Row {
        MicLook look;
        UiColor fill;
        UiColor stroke;
        bool glyph;
        bool pulse;
        bool spinner;
    };
    const std::vector<Row> rows = {
        {MicLook::idle, UiTokens::ground, UiTokens::ink, true, false, false},
        {MicLook::recording, UiTokens::vermilion, UiTokens::vermilion, true, true, false},
        {MicLook::finishing, UiTokens::sand, InterfaceTokens::rule, false, false, true},
        {MicLook::attention, UiTokens::sand, UiTokens::vermilion, true, false, false},
    };
    view().setTimerText(std::string("0:05"));
    for (const Row& row : rows) {
        view().setLook(row.look);
        const QImage image = snap(MicLooks::name(row.look));
        ASSERT_EQ(image.size(), QSize(80, 94));
        const char* name = MicLooks::name(row.look);
        // Inside the disc, clear of glyph and spinner; on its outline at the top; the corners stay clear.
        EXPECT_TRUE(testkit::opaqueNear(image.pixelColor(40, 17), row.fill)) << name;
        EXPECT_TRUE(testkit::opaqueNear(image.pixelColor(40, 13), row.stroke, 40)) << name;
        EXPECT_FALSE(testkit::opaqueNear(image.pixelColor(1, 1), row.fill)) << name;
        // The glyph, where there is one, is painted in the look's tint in the disc's middle.
        if (row.glyph) {
            const UiColor tint = *MicLooks::style(row.look).glyphTint;
            int glyph = 0;
            for (int y = 28; y < 52; ++y) {
                for (int x = 28; x < 52; ++x) {
                    glyph += testkit::opaqueNear(image.pixelColor(x, y), tint, 30) ? 1 : 0;
                }
            }
            EXPECT_GT(glyph, 40) << name;
        }
        EXPECT_EQ(part("glyph")->isVisible(), row.glyph) << name;
        EXPECT_EQ(part("pulse")->isVisible(), row.pulse) << name;
        EXPECT_EQ(running("pulseAnimation"), row.pulse) << name;
        EXPECT_EQ(part("spinner")->isVisible(), row.spinner) << name;
        EXPECT_EQ(running("spinAnimation"), row.spinner) << name;
        EXPECT_EQ(view().property("lookName").toString().toStdString(), name);
    }
    // The timer text in the band under the disc, in the accent colour.
    const QImage timer = snap("timer");
    int accent = 0;
    for (int y = 74; y < 90; ++y) {
        for (int x = 0; x < 80; ++x) {
            accent += testkit::opaqueNear(timer.pixelColor(x, y), UiTokens::textAccent, 40) ? 1 : 0;
        }
    }
    EXPECT_GT(accent, 10);
}

TEST_F(MicViewTest, TheSameLookAgainLeavesThePulseRunningAndAnotherLookStopsItAtOnce) {
    view().setLook(MicLook::recording);
    QQuickItem* pulse = part("pulse");
    processUntil([&] { return pulse->scale() > 1.0; });
    const double grown = pulse->scale();
    EXPECT_GT(grown, 1.0);
    QSignalSpy looks(&view(), &MicView::lookChanged);
    view().setLook(MicLook::recording);
    EXPECT_EQ(looks.count(), 0);
    EXPECT_EQ(pulse->scale(), grown);
    processUntil([&] { return pulse->scale() > grown; });
    EXPECT_GT(pulse->scale(), grown);
    snap("recording-pulse");

    // Straight to idle: the ring is hidden and its animation stopped before any event is processed.
    view().setLook(MicLook::idle);
    EXPECT_FALSE(pulse->isVisible());
    EXPECT_FALSE(running("pulseAnimation"));
    EXPECT_TRUE(part("glyph")->isVisible());

    view().setLook(MicLook::finishing);
    EXPECT_FALSE(part("glyph")->isVisible());
    EXPECT_TRUE(running("spinAnimation"));
    processUntil([&] { return part("spinnerArc")->rotation() != 0.0; });
    EXPECT_NE(part("spinnerArc")->rotation(), 0.0);
    snap("finishing-spin");
    view().setLook(MicLook::idle);
    EXPECT_TRUE(part("glyph")->isVisible());
    EXPECT_FALSE(part("spinner")->isVisible());
    EXPECT_FALSE(running("spinAnimation"));
}

// The pulse and the spinner draw at most 30 frames a second (each frame moves a picture painted once), the pulse,
// which runs through every take, at most 20, and a look that rests draws no frame at all: an idle microphone costs
// nothing.
TEST_F(MicViewTest, TheMotionsDrawAtMostThirtyFramesASecondAndARestingLookNone) {
    QSignalSpy frames(&controller_->panel(), &QQuickWindow::afterRendering);
    // The motions' frames come from the view's own frame timer, which runs on the wall clock: counting its frames
    // over a second takes that second.
    struct Motion {
        MicLook look;
        int mostFrames;  // in one second, one more than the rate for a frame on its very start
    };
    for (const Motion motion : {Motion{MicLook::recording, 21}, Motion{MicLook::finishing, 31}}) {
        const MicLook look = motion.look;
        view().setLook(look);
        processUntil([&] { return frames.count() >= 2; });
        frames.clear();
        processFor(1000);
        EXPECT_LE(frames.count(), motion.mostFrames) << MicLooks::name(look);
        EXPECT_GE(frames.count(), 2) << MicLooks::name(look) << ": the motion stood still";
    }
    for (const MicLook look : {MicLook::idle, MicLook::attention}) {
        view().setLook(look);
        drawnFrame(controller_->panel());
        frames.clear();
        // A motion left running would have drawn a frame at each of these intervals.
        processFor(3 * MicMotion::frameIntervalMs);
        EXPECT_EQ(frames.count(), 0) << MicLooks::name(look);
    }
}

// A frame hold keeps every panel from drawing; the frames asked for meanwhile come when it ends, or once its limit
// has passed if it never does.
TEST_F(MicViewTest, AFrameHoldDefersTheFramesUntilItEndsOrItsLimitPasses) {
    QSignalSpy frames(&controller_->panel(), &QQuickWindow::afterRendering);
    view().setLook(MicLook::idle);
    drawnFrame(controller_->panel());
    {
        FloatingPanel::FrameHold hold(std::chrono::milliseconds(5000));
        FloatingPanel::FrameHold nested;
        frames.clear();
        // A resting look asks for one frame only: nothing but the hold's end draws it.
        view().setLook(MicLook::attention);
        // The hold and its limit are real timers: unheld, the frame would have come within a few frame intervals.
        processFor(3 * MicMotion::frameIntervalMs);
        EXPECT_EQ(frames.count(), 0) << "drawn while held";
    }
    processUntil([&] { return frames.count() >= 1; });
    EXPECT_GE(frames.count(), 1) << "the held frame was not drawn when the hold ended";

    // An exposure (a resize, an uncovering) draws at once when it is let through: it waits too.
    {
        FloatingPanel::FrameHold hold(std::chrono::milliseconds(5000));
        frames.clear();
        QExposeEvent exposure(QRegion(QRect(QPoint(), controller_->panel().size())));
        QCoreApplication::sendEvent(&controller_->panel(), &exposure);
        processFor(3 * MicMotion::frameIntervalMs);
        EXPECT_EQ(frames.count(), 0) << "an exposure drew while held";
    }
    processUntil([&] { return frames.count() >= 1; });
    EXPECT_GE(frames.count(), 1) << "the held exposure was not drawn when the hold ended";

    view().setLook(MicLook::finishing);
    FloatingPanel::FrameHold forgotten(std::chrono::milliseconds(100));
    frames.clear();
    // Under the 100 ms limit, the spinner's frames are asked for and held.
    processFor(60);
    EXPECT_EQ(frames.count(), 0) << "drawn before the limit";
    processUntil([&] { return frames.count() >= 2; });
    EXPECT_GE(frames.count(), 2) << "the frames stayed held past the limit";
}

TEST_F(MicViewTest, TheTimerTextIsWrittenOnlyWhenItChanges) {
    QSignalSpy writes(&view(), &MicView::timerChanged);
    QQuickItem* timer = part("timer");
    EXPECT_FALSE(timer->isVisible());
    view().setTimerText(std::string("0:05"));
    EXPECT_EQ(timer->property("text").toString(), QStringLiteral("0:05"));
    EXPECT_TRUE(timer->isVisible());
    view().setTimerText(std::string("0:05"));
    EXPECT_EQ(writes.count(), 1);
    view().setTimerText(std::nullopt);
    EXPECT_EQ(writes.count(), 2);
    EXPECT_FALSE(timer->isVisible());
    EXPECT_EQ(timer->property("text").toString(), QString());
}

TEST_F(MicViewTest, OnlyTheDiscIsHit) {
    struct Row {
        QPointF point;
        bool hit;
    };
    const std::vector<Row> rows = {
        {{40, 40}, true},
        {{68, 40}, true},
        {{40, 12}, true},
        {{40, 68}, true},
        {{68.1, 40}, false},
        {{2, 2}, false},
        {{78, 92}, false},
        {{40, 80}, false},
        {{40 + 18, 40 + 24}, false},  // 30 from the centre
        {{40 - 19.7, 40 - 19.7}, true},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(view().contains(row.point), row.hit) << row.point.x() << "," << row.point.y();
    }
    // A press in the timer band or a corner reaches neither the click nor the drag.
    int clicks = 0;
    view().onClick = [&] { ++clicks; };
    for (const QPoint offset : {QPoint(40, 85), QPoint(3, 3), QPoint(77, 3)}) {
        const QPoint at = controller_->panel().position() + offset;
        press(at);
        release(at);
    }
    EXPECT_EQ(clicks, 0);
    press(discCentre());
    release(discCentre());
    EXPECT_EQ(clicks, 1);
}

TEST_F(MicViewTest, APressMovedUnderFourPointsClicksAndFourPointsDragsTheWindowVertically) {
    int clicks = 0;
    int moves = 0;
    view().onClick = [&] { ++clicks; };
    controller_->onMove = [&] { ++moves; };

    // 3 points on both axes (whole pixels: the largest click below the slop).
    QPoint start = discCentre();
    press(start);
    moveTo(start + QPoint(3, 3));
    release(start + QPoint(3, 3));
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(moves, 0);

    // Exactly 4 across: a drag that moves nothing sideways; the release snaps instead of clicking.
    const QPoint origin = controller_->panel().position();
    start = discCentre();
    press(start);
    moveTo(start + QPoint(4, 0));
    EXPECT_EQ(moves, 1);
    EXPECT_EQ(controller_->panel().position(), origin);
    // Diagonal steps: only the vertical travel moves the window.
    moveTo(start + QPoint(60, -100));
    EXPECT_EQ(controller_->panel().position(), origin + QPoint(0, -100));
    moveTo(start + QPoint(-30, -150));
    EXPECT_EQ(controller_->panel().position(), origin + QPoint(0, -150));
    EXPECT_EQ(moves, 3);
    release(start + QPoint(-30, -150));
    EXPECT_EQ(clicks, 1);
    // The snap ran once more through onMove and left the disc on the right edge.
    EXPECT_EQ(moves, 4);
    EXPECT_EQ(controller_->discFrame().x, 1000 - 68);
}

// The secondary button asks for the context menu (the shell's menu where the desktop has no tray) and never
// clicks; outside the disc, or with no one asking, it does nothing.
TEST_F(MicViewTest, TheSecondaryButtonOpensTheContextMenuAndNeverClicks) {
    int clicks = 0;
    int menus = 0;
    view().onClick = [&] { ++clicks; };
    const auto rightClick = [this](QPoint global) {
        QTest::mouseClick(&controller_->panel(), Qt::RightButton, {}, local(global));
    };
    rightClick(discCentre());
    EXPECT_EQ(menus, 0);
    view().onContextMenu = [&] { ++menus; };
    rightClick(discCentre());
    rightClick(controller_->panel().position() + QPoint(3, 3));
    EXPECT_EQ(menus, 1);
    EXPECT_EQ(clicks, 0);
    press(discCentre());
    release(discCentre());
    EXPECT_EQ(clicks, 1);
}

TEST_F(MicViewTest, AnAccessibilityPressClicksAndIsHandledEvenWithoutACallback) {
    EXPECT_TRUE(view().accessibilityPress());
    int clicks = 0;
    view().onClick = [&] { ++clicks; };
    EXPECT_TRUE(view().accessibilityPress());
    EXPECT_EQ(clicks, 1);
}

}  // namespace mic_view_test
}  // namespace veska
