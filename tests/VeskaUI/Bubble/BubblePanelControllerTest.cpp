#include "VeskaUI/Bubble/BubblePanelController.h"

#include <gtest/gtest.h>

#include <QQuickItem>

#include <memory>

#include "TestSupport/BubbleInputs.h"
#include "TestSupport/GuiTestSuite.h"
#include "VeskaUI/Bubble/BubbleMetrics.h"

namespace veska {
namespace {

// One 1000 x 800 screen whose top 25 points are taken by a panel.
DesktopScreens oneScreen() {
    DesktopScreens desktop;
    desktop.screens.push_back(ScreenArea{UiRect{0, 0, 1000, 800}, UiRect{0, 0, 1000, 775}});
    desktop.mainScreen = 0;
    desktop.flip.primaryHeight = 800;
    return desktop;
}

class BubblePanelControllerTest : public testkit::GuiTestSuite {
protected:
    BubblePanelControllerTest() {
        controller_ = std::make_unique<BubblePanelController>(
            store_, [this] { return anchor_; }, windowSystem_, *engine(), &oneScreen);
    }

    // The panel's layout runs queued after each change of the store: it shows the panel.
    bool shown() {
        return processUntil([this] { return controller_->panel().isVisible(); });
    }

    testkit::AnimationClock animations_;
    UiRect anchor_{900, 500, 56, 56};
    testkit::ManualClock clock_;
    BubbleStore store_{clock_.source()};
    UnavailablePanelWindowSystem windowSystem_{"offscreen", true};
    std::unique_ptr<BubblePanelController> controller_;
};

TEST_F(BubblePanelControllerTest, PlacesTheBubbleLeftOfTheAnchorTopsLevelInToolkitCoordinates) {
    testkit::startRecording(store_);
    shown();
    ASSERT_TRUE(controller_->panel().isVisible());
    EXPECT_EQ(store_.width(), 320.0);
    const QRect frame = controller_->panel().geometry();
    const int margin = static_cast<int>(BubbleMetrics::shadowMargin);
    // The visible bubble's right edge 12 left of the anchor; its top level with the anchor's top (y-down: 800 -
    // 556 = 244).
    EXPECT_EQ(frame.right() + 1 - margin, 900 - 12);
    EXPECT_EQ(frame.top() + margin, 244);
    EXPECT_EQ(frame.width(), 320 + 2 * margin);

    // The anchor moves up past the visible frame: the bubble's top stays at the frame's top (y-down 25).
    anchor_ = UiRect{900, 780, 56, 56};
    controller_->layout();
    EXPECT_EQ(controller_->panel().geometry().top() + margin, 25);
}

TEST_F(BubblePanelControllerTest, HidingWhileInvisibleDoesNothing) {
    store_.send(BubbleInput::closeClicked());
    controller_->layout();
    EXPECT_FALSE(controller_->panel().isVisible());
    EXPECT_FALSE(controller_->hiding());
}

TEST_F(BubblePanelControllerTest, ABubbleShownDuringAFadeIsNotHiddenByTheFadesLateEnd) {
    testkit::startRecording(store_);
    shown();
    ASSERT_TRUE(controller_->panel().isVisible());

    store_.send(testkit::takeTo(TakeState::stopping()));
    store_.send(testkit::completedWith("Done."));
    store_.send(BubbleInput::closeClicked());
    processUntil([&] { return controller_->hiding(); });
    ASSERT_EQ(store_.kind(), QStringLiteral("hidden"));
    EXPECT_TRUE(controller_->hiding());

    // A new take within the fade's 0.3 s.
    animations_.advanceBy(100);
    testkit::startRecording(store_);
    processUntil([&] { return !controller_->hiding(); });
    EXPECT_FALSE(controller_->hiding());
    animations_.advanceBy(BubblePanelController::fadeOutMs + 200);
    EXPECT_TRUE(controller_->panel().isVisible());
    EXPECT_EQ(controller_->alpha(), 1.0);
    EXPECT_EQ(controller_->view()->opacity(), 1.0);

    // Left alone, a fade ends with the panel ordered out and solid for next time.
    store_.send(BubbleInput::micDenied());
    store_.send(BubbleInput::closeClicked());
    ASSERT_TRUE(animations_.advanceUntil([&] { return !controller_->panel().isVisible(); }, 3000));
    EXPECT_FALSE(controller_->hiding());
    EXPECT_EQ(controller_->alpha(), 1.0);
}

TEST_F(BubblePanelControllerTest, HoverOverTheBubbleHoldsTheInsertFade) {
    testkit::finishWith(store_, "Inserted text.");
    store_.send(BubbleInput::inserted(500));
    shown();
    QQuickItem* root = controller_->view();
    // What the view's hover handler reports when the pointer enters and leaves the bubble.
    ASSERT_TRUE(QMetaObject::invokeMethod(root, "hoverChanged", Q_ARG(bool, true)));
    clock_.nowMs += 20'000;
    store_.send(BubbleInput::tick());
    EXPECT_EQ(store_.kind(), QStringLiteral("inserted"));
    EXPECT_EQ(store_.opacity(), 1.0);
    ASSERT_TRUE(QMetaObject::invokeMethod(root, "hoverChanged", Q_ARG(bool, false)));
    EXPECT_EQ(store_.kind(), QStringLiteral("inserted"));
}

}  // namespace
}  // namespace veska
