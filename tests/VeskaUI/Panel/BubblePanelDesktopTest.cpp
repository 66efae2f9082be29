#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QProcess>
#include <QQuickItem>
#include <QScreen>

#include <memory>
#include <string>
#include <vector>

#include "TestSupport/BubbleInputs.h"
#include "TestSupport/GuiTestSuite.h"
#include "TestSupport/SnapshotImage.h"
#include "VeskaLinux/Panel/X11PanelWindowSystem.h"
#include "VeskaUI/Bubble/BubbleMetrics.h"
#include "VeskaUI/Bubble/BubblePanelController.h"
#include "VeskaUI/Panel/PanelInvariants.h"
#include "VeskaUiModel/Contrast/UiTextPairs.h"

namespace veska {
namespace {

#define VESKA_REQUIRE_DESKTOP()                                                                          \
    do {                                                                                                 \
        if (!testkit::inDesktopSession()) {                                                              \
            GTEST_SKIP() << "needs the private test desktop: run it through scripts/desktop-session.sh " \
                            "(VESKA_DESKTOP_SESSION is not set)";                                        \
        }                                                                                                \
    } while (false)

// Runs a command of the test desktop's tools (xdotool); returns its exit status. (xdotool's --sync is not used:
// it waits forever when the pointer is already where it is sent.)
int runTool(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(10000)) {
        process.kill();
        return -1;
    }
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// The Qt window with a focused line edit that stands in for the user's application.
class LineEditApp {
public:
    bool start() {
        process_.start(QStringLiteral(VESKA_LINE_EDIT_APP), {});
        return process_.waitForStarted(5000) && readLine(5000) == "ready";
    }
    ~LineEditApp() {
        if (process_.state() != QProcess::NotRunning) {
            process_.write("quit\n");
            if (!process_.waitForFinished(2000)) {
                process_.kill();
                process_.waitForFinished(2000);
            }
        }
    }
    std::string state() {
        process_.write("state\n");
        return readLine(3000);
    }

private:
    std::string readLine(int timeoutMs) {
        testkit::GuiTestSuite::processUntil([&] { return process_.canReadLine(); }, timeoutMs);
        return process_.canReadLine() ? process_.readLine().trimmed().toStdString() : std::string("(no answer)");
    }
    QProcess process_;
};

const std::string kFocused = "focus=1 active=1 text=typed by the user";

// The bubble panel on a real X server with a window manager: window properties, the panel check, focus.
class BubblePanelDesktopTest : public testkit::GuiTestSuite {
protected:
    static void SetUpTestSuite() { startApplication(true); }

    void SetUp() override {
        VESKA_REQUIRE_DESKTOP();
        windowSystem_ = X11PanelWindowSystem::open();
        ASSERT_NE(windowSystem_, nullptr);
        store_ = std::make_unique<BubbleStore>();
        store_->onEffects = [this](const std::vector<BubbleEffect>& effects) {
            effects_.insert(effects_.end(), effects.begin(), effects.end());
        };
        controller_ = std::make_unique<BubblePanelController>(
            *store_,
            [] {
                return UiRect{1100, 400, 56, 56};
            },
            *windowSystem_, *engine());
    }
    void TearDown() override {
        controller_.reset();
        store_.reset();
    }

    bool panelShownBy(std::function<bool(const PanelWindowFacts&)> ready) {
        return processUntil([&] {
            if (!controller_->panel().isVisible() || !controller_->panel().isExposed()) {
                return false;
            }
            const auto facts = windowSystem_->inspect(controller_->panel().winId());
            return facts && ready(*facts);
        });
    }

    std::unique_ptr<X11PanelWindowSystem> windowSystem_;
    std::unique_ptr<BubbleStore> store_;
    std::unique_ptr<BubblePanelController> controller_;
    std::vector<BubbleEffect> effects_;
};

TEST_F(BubblePanelDesktopTest, PanelKeepsEveryRuleOnTheWindowManager) {
    testkit::startRecording(*store_);
    store_->send(testkit::liveText("Words on a real display", "and more"));
    ASSERT_TRUE(panelShownBy([](const PanelWindowFacts& f) { return f.above && f.skipTaskbar; }));
    const PanelFacts facts = controller_->panel().facts();
    ASSERT_TRUE(facts.window.has_value());
    EXPECT_TRUE(facts.window->sticky);
    EXPECT_TRUE(facts.window->skipPager);
    EXPECT_TRUE(facts.window->utilityType);
    EXPECT_FALSE(facts.window->inputHint);
    EXPECT_FALSE(facts.window->takeFocus);
    EXPECT_EQ(PanelInvariants::violations(facts), std::vector<std::string>{});

    // No compositing manager runs beside this window manager: the panel is cut to the bubble and has no shadow.
    EXPECT_FALSE(windowSystem_->translucentWindows());
    EXPECT_FALSE(controller_->view()->property("drawsShadow").toBool());
    const QRect bubble = controller_->panel().mask().boundingRect();
    const int margin = static_cast<int>(BubbleMetrics::shadowMargin);
    EXPECT_EQ(bubble.topLeft(), QPoint(margin, margin));
    EXPECT_EQ(bubble.width(), controller_->panel().width() - 2 * margin);
    drawnFrame(controller_->panel());
    const QImage picture = testkit::snapshotImage(controller_->panel(), snapshotFolder() / "xvfb-live.png");
    ASSERT_EQ(picture.size(), testkit::devicePixelSize(controller_->panel()));
    // The bubble's surface just inside its cut-out, left of the text; the margin around it stays clear.
    EXPECT_TRUE(
        testkit::opaqueNear(picture.pixelColor(bubble.left() + 4, bubble.center().y()), UiTextPairs::bubbleSurface));
    EXPECT_LT(picture.pixelColor(2, 2).alpha(), 16);

    // Hidden and shown again: the window manager forgot the states on withdrawal; they come back.
    store_->send(BubbleInput::closeClicked());
    testkit::finishWith(*store_, "Again.");
    store_->send(BubbleInput::button(BubbleButton::cancel));
    ASSERT_TRUE(panelShownBy([](const PanelWindowFacts& f) { return f.above && f.skipTaskbar && f.sticky; }));
}

TEST_F(BubblePanelDesktopTest, ShowingUpdatingAndClickingNeverTakesTheFocus) {
    LineEditApp app;
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(processUntil([&] { return app.state() == kFocused; }, 5000)) << app.state();

    testkit::startRecording(*store_);
    ASSERT_TRUE(panelShownBy([](const PanelWindowFacts& f) { return f.above; }));
    // The window manager is another process that acts in its own time, with nothing here to drive or to wait
    // for: a focus it wrongly moved shows up within this short wait.
    processFor(200);
    EXPECT_EQ(app.state(), kFocused);

    for (int i = 1; i <= 5; ++i) {
        store_->send(testkit::liveText("word " + std::to_string(i), "next"));
        drawnFrame(controller_->panel());
    }
    store_->send(testkit::takeTo(TakeState::stopping()));
    store_->send(testkit::completedWith("Final words for the clipboard."));
    drawnFrame(controller_->panel());
    // The window manager is another process that acts in its own time, with nothing here to drive or to wait
    // for: a focus it wrongly moved shows up within this short wait.
    processFor(200);
    EXPECT_EQ(app.state(), kFocused);

    // A real click in the middle of the bubble copies the text and leaves the focus where it was.
    const QRect frame = controller_->panel().geometry();
    const QPoint middle = frame.center();
    ASSERT_EQ(
        runTool(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(middle.x()),
                                            QString::number(middle.y()), QStringLiteral("click"), QStringLiteral("1")}),
        0);
    ASSERT_TRUE(processUntil([&] { return !effects_.empty(); }));
    EXPECT_EQ(effects_.front(), BubbleEffect::copy("Final words for the clipboard."));
    // The window manager is another process that acts in its own time, with nothing here to drive or to wait
    // for: a focus it wrongly moved shows up within this short wait.
    processFor(300);
    EXPECT_EQ(app.state(), kFocused);
    EXPECT_NE(windowSystem_->activeWindow(), controller_->panel().winId());
}

TEST_F(BubblePanelDesktopTest, ClicksOnTheMarginReachTheWindowBelow) {
    testkit::finishWith(*store_, "Margin test.");
    ASSERT_TRUE(panelShownBy([](const PanelWindowFacts& f) { return f.above; }));
    drawnFrame(controller_->panel());
    // Just inside the panel's frame, in the transparent margin: not the bubble's.
    const QRect frame = controller_->panel().geometry();
    ASSERT_EQ(runTool(QStringLiteral("xdotool"),
                      {QStringLiteral("mousemove"), QString::number(frame.left() + 4), QString::number(frame.top() + 4),
                       QStringLiteral("click"), QStringLiteral("1")}),
              0);
    // A click wrongly kept by the panel comes back through the X server from another process: nothing here
    // marks the moment it would have arrived, so it is given this short wait.
    processFor(300);
    EXPECT_TRUE(effects_.empty());
    EXPECT_EQ(store_->kind(), QStringLiteral("final"));
}

}  // namespace
}  // namespace veska
