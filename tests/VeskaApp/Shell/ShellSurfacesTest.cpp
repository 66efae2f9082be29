/*
 * Exercises one ShellSurfaces object through its tray, its hooks and the windows it opens. The
 * fixture builds its own store, QML engine and clock, then hands a tray and hooks to the shell;
 * hooks append strings to a shared list that tests compare in order. Window effects arrive through
 * Qt's event loop, so tests trigger something and then pump events until a condition holds or time
 * runs out. Most cases use an in-memory tray, while the last fixture runs an external tray host
 * and real pointer clicks on an xcb display.
 */
#include "VeskaApp/Shell/ShellSurfaces.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QQmlEngine>
#include <QScreen>
#include <QSystemTrayIcon>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "VeskaApp/Shell/AppShell.h"
#include "VeskaTesting/VirtualVeskaClock.h"
#include "VeskaUI/AppStore/AppStore.h"
#include "VeskaUI/AppStore/TextClipboard.h"
#include "VeskaUI/Bubble/BubbleStore.h"
#include "VeskaUI/Panel/Snapshot.h"
#include "VeskaUI/Popover/LogWindow.h"
#include "VeskaUI/Popover/PopoverWindow.h"
#include "VeskaUI/Settings/SettingsWindow.h"
#include "VeskaUI/Theme/QmlTypes.h"
#include "VeskaUI/Tray/QtStatusTray.h"
#include "VeskaUiModel/Defaults/InMemoryKeyValueStore.h"

namespace veska {
namespace {

// Pumps the event loop in slices of up to 10 ms until the condition holds or the time is up. The
// condition is asked once more at the end, so a change made by the last slice still counts as
// success.
bool surfacesProcessUntil(const std::function<bool()>& done, int timeoutMs = 5000) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < timeoutMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return done();
}

// The condition is never true, so the wait lasts the full time while events keep flowing; a plain
// sleep would freeze the windows under test.
void surfacesProcessFor(int ms) {
    surfacesProcessUntil([] { return false; }, ms);
}

bool surfacesOnDesktop() { return QGuiApplication::platformName() == QStringLiteral("xcb"); }

// Creates the directory on demand, which does nothing when it already exists and throws if it
// cannot be made.
std::filesystem::path snapshotPath(const std::string& name) {
    std::filesystem::create_directories(VESKA_SNAPSHOT_DIR);
    return std::filesystem::path(VESKA_SNAPSHOT_DIR) / name;
}

// The whole screen as the user sees it (tray, popover and windows together).
void screenshot(const std::string& name) {
    // Window id 0 stands for the whole screen. With no primary screen nothing is saved, and a
    // failed save is ignored: pictures are a by-product, not a check.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        screen->grabWindow(0).save(QString::fromStdString(snapshotPath(name).string()));
    }
}

class SurfacesClipboard final : public TextClipboard {
public:
    void writePlainText(std::string_view) override {}
};

// A tray the test clicks and reads.
class FakeStatusTray final : public StatusTray {
public:
    bool available() const override { return host; }
    // Copies the host flag at the moment of the call, so a later change of host does not hide the
    // icon by itself; a test that removes the host must clear visible too.
    void show(const QImage& image, const QString& text) override {
        visible = host;
        icons.push_back(image);
        label = text;
    }
    void setIcon(const QImage& image) override { icons.push_back(image); }
    bool shown() const override { return visible; }
    QRect geometry() const override { return place; }
    // Runs the inherited handler directly, with no events involved, so its immediate effects are
    // in place on return. With no handler set the click does nothing.
    void click() {
        if (onClick) {
            onClick();
        }
    }

    bool host = true;
    bool visible = false;
    // QRect::bottom() is top + height - 1, so this icon ends at y = 23, the value the popover's
    // position is compared with.
    QRect place{1200, 0, 24, 24};
    // Gains one entry for each show or setIcon call, so its size counts icon updates and its last
    // entry is the current icon.
    std::vector<QImage> icons;
    QString label;
};

class ShellSurfacesTest : public ::testing::Test {
protected:
    void SetUp() override {
        registerVeskaQmlTypes();
        // The last argument receives delayed work and drops it, so nothing the store schedules
        // ever runs behind a test's back.
        store = std::make_unique<AppStore>(defaults, std::vector<std::string>{"en"}, clipboard,
                                           [](std::chrono::milliseconds, std::function<void()>) {});
    }
    void TearDown() override {
        // The shell goes first, while the objects it refers to still live. Left to member
        // destruction it would outlive the calls list, which is declared after it and which its
        // hooks write to.
        surfaces.reset();
        // Objects released with deleteLater are destroyed now, while the engine still exists,
        // instead of waiting for an event loop that may not run again.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Needs the store from SetUp. Passing a null tray is allowed and stands for a session without
    // one.
    void make(std::unique_ptr<StatusTray> tray) {
        ShellSurfaces::Hooks hooks;
        hooks.refreshPermissions = [this] { calls.push_back("refresh"); };
        hooks.settingsBecameActive = [this] { calls.push_back("settingsActive"); };
        hooks.outdated = [this](const ApiInfo& info) { calls.push_back("outdated " + std::to_string(info.major())); };
        surfaces = std::make_unique<ShellSurfaces>(engine, *store, bubble, clock, std::move(tray), std::move(hooks),
                                                   [](const QString&) {});
        surfaces->setUpStatusItem();
    }
    FakeStatusTray& fakeMade() {
        auto tray = std::make_unique<FakeStatusTray>();
        // Moving the unique_ptr leaves the object where it is, so this reference stays good after
        // the hand-over, but only until surfaces is reset.
        FakeStatusTray& fake = *tray;
        make(std::move(tray));
        return fake;
    }

    QQmlEngine engine;
    InMemoryKeyValueStore defaults;
    SurfacesClipboard clipboard;
    std::unique_ptr<AppStore> store;
    BubbleStore bubble;
    // Time stands still unless a test moves it: the reopen guard sees only the moves the test makes.
    VirtualVeskaClock clock;
    std::unique_ptr<ShellSurfaces> surfaces;
    std::vector<std::string> calls;
};

TEST_F(ShellSurfacesTest, TheTrayClickTogglesThePopoverUnderTheIcon) {
    FakeStatusTray& tray = fakeMade();
    ASSERT_TRUE(tray.visible);
    EXPECT_EQ(tray.label, QStringLiteral("Veska"));
    ASSERT_EQ(tray.icons.size(), 1U);
    EXPECT_FALSE(tray.icons[0].isNull());

    tray.click();
    PopoverWindow* popover = surfaces->popover();
    ASSERT_NE(popover, nullptr);
    ASSERT_TRUE(surfacesProcessUntil([&] { return popover->isVisible(); }));
    EXPECT_EQ(popover->width(), PopoverWindow::popoverWidth);
    EXPECT_GE(popover->y(), tray.place.bottom());
    tray.click();
    EXPECT_TRUE(surfacesProcessUntil([&] { return !popover->isVisible(); }));
    // The click that took the popover's activation away (it closed itself a moment ago) does not reopen it.
    popover->showAt(tray.place);
    popover->hide();
    tray.click();
    EXPECT_FALSE(popover->isVisible());
    // The guard counts from the hide above. At 299'000'000 the click is still swallowed; the
    // further 1'000'000 makes 300'000'000, and exactly there a click opens the popover again.
    clock.advance(299'000'000);
    tray.click();
    EXPECT_FALSE(popover->isVisible());
    clock.advance(1'000'000);
    tray.click();
    EXPECT_TRUE(surfacesProcessUntil([&] { return popover->isVisible(); }));
}

// Without a tray host the icon never shows and clicks cannot come; the microphone's menu opens the popover.
TEST_F(ShellSurfacesTest, WithoutATrayHostThePopoverOpensBesideTheMicrophone) {
    FakeStatusTray& tray = fakeMade();
    const QRect microphone(1180, 400, 56, 56);
    // With a tray the microphone's menu gesture leaves the menu to the icon.
    surfaces->microphoneContextMenu(microphone);
    EXPECT_FALSE(surfaces->popover()->isVisible());

    tray.host = false;
    tray.visible = false;
    surfaces->togglePopover();
    EXPECT_FALSE(surfaces->popover()->isVisible());
    surfaces->microphoneContextMenu(microphone);
    ASSERT_TRUE(surfacesProcessUntil([&] { return surfaces->popover()->isVisible(); }));
    const QRect shown = surfaces->popover()->geometry();
    // The microphone covers y 400 to 455, so the popover must start below 455 or end above 400.
    // Either side is accepted, an overlap is not.
    EXPECT_TRUE(shown.top() > microphone.bottom() || shown.bottom() < microphone.top());

    // A session without any tray at all uses the unavailable form.
    surfaces.reset();
    make(nullptr);
    EXPECT_FALSE(surfaces->trayShown());
    EXPECT_FALSE(surfaces->tray().available());
}

TEST_F(ShellSurfacesTest, TheIconFollowsTheOutdatedNoticeAndEachNoticeReachesTheAlert) {
    FakeStatusTray& tray = fakeMade();
    // A copy, not a reference: later updates grow the vector and could move its elements. QImage
    // comparison looks at the content, so the restored icon can be compared with this one.
    const QImage normal = tray.icons.back();
    store->setApiOutdated(ApiInfo(2, std::nullopt, std::nullopt));
    ASSERT_EQ(tray.icons.size(), 2U);
    EXPECT_NE(tray.icons.back(), normal);
    store->setApiOutdated(std::nullopt);
    ASSERT_EQ(tray.icons.size(), 3U);
    EXPECT_EQ(tray.icons.back(), normal);
    store->setApiOutdated(ApiInfo(3, std::nullopt, std::nullopt));
    // Clearing the notice in between changed the icon but added no entry here.
    EXPECT_EQ(calls, (std::vector<std::string>{"outdated 2", "outdated 3"}));
}

// Each window is made on its first show and the same one comes back afterwards, where the user left it.
TEST_F(ShellSurfacesTest, SettingsAndLogWindowsOpenOnceAndAreReused) {
    fakeMade();
    struct Case {
        const char* name;
        std::function<void()> show;
        std::function<QWindow*()> window;
        // The hook entries one show must add, leaving out activation. Settings refreshes
        // permissions each time, the log calls nothing.
        std::vector<std::string> callsPerShow;
    };
    const std::vector<Case> cases = {
        {"settings", [this] { surfaces->showSettings(); }, [this] { return surfaces->settingsWindow(); }, {"refresh"}},
        {"log", [this] { surfaces->showLog(); }, [this] { return surfaces->logWindow(); }, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        surfaces->showPopoverAt(QRect(600, 0, 24, 24));
        ASSERT_TRUE(surfacesProcessUntil([&] { return surfaces->popover()->isVisible(); }));
        // Drops what the previous case and the popover left behind, so only the two shows below
        // are counted.
        calls.clear();
        c.show();
        QWindow* first = c.window();
        ASSERT_NE(first, nullptr);
        ASSERT_TRUE(surfacesProcessUntil([&] { return first->isVisible(); }));
        EXPECT_FALSE(surfaces->popover()->isVisible());
        if (surfacesOnDesktop()) {
            // The result is ignored on purpose: activation only matters for the picture here.
            surfacesProcessUntil([&] { return first->isActive(); });
            screenshot(std::string("shell-") + c.name + "-window.png");
            if (auto* quick = dynamic_cast<QQuickWindow*>(first)) {
                writeSnapshot(*quick, snapshotPath(std::string("shell-") + c.name + ".png"));
            }
        }
        first->setPosition(first->position() + QPoint(40, 30));
        surfacesProcessFor(100);
        // Read back after the wait rather than computed, since a window manager may adjust the
        // requested position.
        const QPoint moved = first->position();
        first->close();
        ASSERT_TRUE(surfacesProcessUntil([&] { return !first->isVisible(); }));

        c.show();
        EXPECT_EQ(c.window(), first);
        ASSERT_TRUE(surfacesProcessUntil([&] { return first->isVisible(); }));
        surfacesProcessFor(100);
        EXPECT_EQ(first->position(), moved);
        std::vector<std::string> shows;
        for (const auto& call : calls) {
            // Activation depends on the window system and its timing, so these entries are left
            // out of the comparison.
            if (call != "settingsActive") {
                shows.push_back(call);
            }
        }
        std::vector<std::string> expected = c.callsPerShow;
        // Two shows were made, so the list is doubled: settings expects refresh twice, the log an
        // empty list.
        expected.insert(expected.end(), c.callsPerShow.begin(), c.callsPerShow.end());
        EXPECT_EQ(shows, expected);
        first->close();
    }
}

// The suite's cases that need a window system that activates windows; only they run on the private desktop.
class ShellSurfacesDesktopTest : public ShellSurfacesTest {};

TEST_F(ShellSurfacesDesktopTest, TheSettingsWindowBecomingActiveTellsTheShell) {
    if (!surfacesOnDesktop()) {
        GTEST_SKIP() << "needs the private test desktop (scripts/desktop-session.sh)";
    }
    fakeMade();
    surfaces->showSettings();
    EXPECT_TRUE(
        surfacesProcessUntil([&] { return std::find(calls.begin(), calls.end(), "settingsActive") != calls.end(); }));
    surfaces->settingsWindow()->close();
}

// The real tray on the test desktop: a tray host (trayer) embeds the icon, a pointer click on the icon opens the
// popover under it and a second click closes it; with the host gone the tray is unavailable.
class ShellTrayDesktopTest : public ShellSurfacesTest {
protected:
    // Skipping or failing here leaves before the base SetUp and the test body does not run, yet
    // GoogleTest still calls TearDown, which therefore has to cope with no shell and no started
    // host.
    void SetUp() override {
        if (!surfacesOnDesktop()) {
            GTEST_SKIP() << "needs the private test desktop (scripts/desktop-session.sh)";
        }
        if (QStandardPathsFindTrayer().empty()) {
            FAIL() << "trayer is missing: scripts/setup-debian.sh installs it";
        }
        ShellSurfacesTest::SetUp();
    }
    void TearDown() override {
        ShellSurfacesTest::TearDown();
        stopHost();
    }
    static std::string QStandardPathsFindTrayer() {
        for (const char* dir : {"/usr/bin", "/usr/local/bin"}) {
            const auto path = std::filesystem::path(dir) / "trayer";
            if (std::filesystem::exists(path)) {
                return path.string();
            }
        }
        return {};
    }
    bool startHost() {
        host.start(QString::fromStdString(QStandardPathsFindTrayer()),
                   {"--edge", "top", "--align", "right", "--widthtype", "request", "--height", "28", "--heighttype",
                    "pixel", "--transparent", "false", "--tint", "0xe8e2d5", "--SetDockType", "true"});
        // A started process is not yet a working tray, so after the launch this also polls until a
        // host is reported.
        return host.waitForStarted(5000) && surfacesProcessUntil([] { return QtStatusTray::hostRuns(); }, 10000);
    }
    // Does nothing when the host is not running, so the test may stop it midway and TearDown can
    // call it again.
    void stopHost() {
        if (host.state() != QProcess::NotRunning) {
            host.terminate();
            host.waitForFinished(3000);
        }
    }
    static int xdotool(const QStringList& arguments) {
        QProcess tool;
        tool.start("xdotool", arguments);
        // Waits by pumping events instead of blocking, so the application can answer the pointer
        // input while the tool runs.
        surfacesProcessUntil([&] { return tool.state() == QProcess::NotRunning; }, 5000);
        return tool.exitCode();
    }
    void clickAt(const QPoint& point) {
        // Move and click travel in one command, so the button is pressed where the pointer has
        // just arrived.
        xdotool({"mousemove", QString::number(point.x()), QString::number(point.y()), "click", "1"});
    }

    QProcess host;
};

TEST_F(ShellTrayDesktopTest, AClickOnTheTrayIconTogglesThePopoverAndWithoutAHostTheTrayIsUnavailable) {
    ASSERT_TRUE(startHost()) << "the tray host did not come up";
    make(std::make_unique<QtStatusTray>(&AppShell::trayIconFrame));
    ASSERT_TRUE(surfaces->trayShown());
    QRect icon;
    // Embedded and settled: the same place twice in a row.
    QRect previous;
    // The first reading is compared with an empty rectangle and cannot pass; at least two readings
    // 100 ms apart must agree, so an icon still being moved by the host is not clicked.
    ASSERT_TRUE(surfacesProcessUntil(
        [&] {
            previous = icon;
            surfacesProcessFor(100);
            icon = surfaces->tray().geometry();
            return !icon.isEmpty() && icon == previous;
        },
        10000))
        << "the tray host never embedded the icon";

    PopoverWindow* popover = surfaces->popover();
    int clicks = 0;
    int shows = 0;
    // Wraps the handler the shell installed: the copy still does the toggling, and the counters
    // tell in a failure message whether the click never arrived or arrived without a show.
    auto toggle = surfaces->tray().onClick;
    surfaces->tray().onClick = [&clicks, toggle] {
        ++clicks;
        toggle();
    };
    QObject::connect(popover, &QWindow::visibleChanged, popover, [&shows](bool visible) { shows += visible ? 1 : 0; });
    // The host placed the icon at the top right, where the toolkit alone would not know it.
    EXPECT_GT(icon.x(), 1000);
    clickAt(icon.center());
    ASSERT_TRUE(surfacesProcessUntil([&] { return popover->isVisible(); }))
        << "no popover after the click: " << clicks << " clicks, " << shows << " shows";
    surfacesProcessUntil([&] { return popover->isExposed(); });
    surfacesProcessFor(300);
    EXPECT_GE(popover->y(), icon.bottom());
    EXPECT_LE(popover->x(), icon.center().x());
    EXPECT_GE(popover->x() + popover->width(), icon.center().x());
    screenshot("shell-tray-popover.png");
    writeSnapshot(*popover, snapshotPath("shell-popover.png"));

    surfacesProcessFor(400);
    clickAt(icon.center());
    EXPECT_TRUE(surfacesProcessUntil([&] { return !popover->isVisible(); })) << "the second click left it open";
    // Real time passes to catch a late reopening by the same click. The fixture's clock does not
    // move with it, so the reopen guard does not age here.
    surfacesProcessFor(400);
    EXPECT_FALSE(popover->isVisible());

    // The tray host goes away: a shell made now finds no tray, and the popover still opens from the microphone.
    surfaces.reset();
    stopHost();
    // Ending the process and the display noticing it are separate events, so the new tray is made
    // only once no host is reported.
    ASSERT_TRUE(surfacesProcessUntil([] { return !QtStatusTray::hostRuns(); }, 10000));
    make(std::make_unique<QtStatusTray>(&AppShell::trayIconFrame));
    EXPECT_FALSE(surfaces->tray().available());
    EXPECT_FALSE(surfaces->trayShown());
    const QRect microphone(1180, 360, 56, 56);
    surfaces->microphoneContextMenu(microphone);
    ASSERT_TRUE(surfacesProcessUntil([&] { return surfaces->popover()->isVisible(); }));
    surfacesProcessFor(300);
    screenshot("shell-no-tray-popover.png");
}

}  // namespace
}  // namespace veska
