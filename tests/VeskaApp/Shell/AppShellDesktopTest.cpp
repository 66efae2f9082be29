#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QQuickWindow>
#include <QScreen>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "VeskaApp/Shell/AppShell.h"
#include "VeskaApp/Shell/ShellActions.h"
#include "VeskaApp/Shell/ShellSurfaces.h"
#include "VeskaLinux/Keyboard/ComboShortcutGrab.h"
#include "VeskaLinux/TestSupport/MainThreadRunner.h"
#include "VeskaUI/AppStore/AppStore.h"
#include "VeskaUI/MicPanel/MicView.h"
#include "VeskaUI/Popover/PopoverWindow.h"
#include "VeskaUI/Tray/QtStatusTray.h"
#include "VeskaUiModel/Defaults/JsonFileKeyValueStore.h"

namespace veska {
namespace {

bool pauseProcessUntil(const std::function<bool()>& done, int timeoutMs = 10000) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < timeoutMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return done();
}

// The real shell on the test desktop, outside a test run, in folders of its own: the registered combination is
// observed the way another program meets it, by trying to register the same one.
TEST(AppShellDesktopTest, WhileTheSettingsRecordAShortcutNoHotKeyIsRegisteredNotEvenForANewCombination) {
    if (QGuiApplication::platformName() != QStringLiteral("xcb")) {
        GTEST_SKIP() << "needs the private test desktop (scripts/desktop-session.sh)";
    }
    const auto root = std::filesystem::temp_directory_path() / ("veska-pause-" + std::to_string(::getpid()));
    std::filesystem::remove_all(root);
    for (const char* name : {"config", "state", "data"}) {
        std::filesystem::create_directories(root / name);
    }
    // The folders of the session, put back when the test ends.
    struct SavedFolders {
        std::map<std::string, std::optional<std::string>> values;
        SavedFolders() {
            for (const char* name : {"XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_DATA_HOME"}) {
                const char* value = std::getenv(name);
                values[name] = value != nullptr ? std::optional<std::string>(value) : std::nullopt;
            }
        }
        ~SavedFolders() {
            for (const auto& [name, value] : values) {
                if (value) {
                    setenv(name.c_str(), value->c_str(), 1);
                } else {
                    unsetenv(name.c_str());
                }
            }
        }
    } saved;
    setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    setenv("XDG_STATE_HOME", (root / "state").c_str(), 1);
    setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    {
        // Settings never open by themselves here (a permission the test desktop lacks would open them).
        auto defaults =
            JsonFileKeyValueStore::open(*JsonFileKeyValueStore::defaultFolder(), JsonFileKeyValueStore::standardDomain);
        ASSERT_TRUE(defaults);
        ASSERT_TRUE(defaults.value()->setBoolean(ShellActions::openedSettingsKey, true));
    }
    AppShell::Environment environment = AppShell::processEnvironment();
    environment.erase("VESKA_TEST_UI");
    environment.erase("VESKA_TEST_AUTORUN");
    environment["VESKA_SERVER"] = "ws://127.0.0.1:9";

    testkit::MainThreadRunner runner;
    const auto registrable = [&](const KeyCombo& combo) {
        ComboShortcutGrab probe(runner.executor(), [](RegisteredHotkey::Edge, std::uint64_t) {});
        const bool registered = static_cast<bool>(probe.registerCombination(combo.code(), combo.mods()));
        probe.unregister();
        return registered;
    };
    const KeyCombo standard = KeyCombo::defaultCombo();
    // F9 (virtual key 101) with the same modifiers.
    const KeyCombo recorded(101, standard.modifiers(), "F9");
    {
        AppShell shell(environment, {"veska"});
        shell.launch();
        ASSERT_TRUE(pauseProcessUntil([&] { return !registrable(standard); })) << "the shell never registered it";

        shell.store().actions.pauseShortcut(true);
        EXPECT_TRUE(registrable(standard));
        // The recorder stores the new combination while the pause lasts: still nothing registered.
        shell.store().updateSettings([&](AppSettings& settings) { settings.combo = recorded; });
        pauseProcessUntil([] { return false; }, 200);
        EXPECT_TRUE(registrable(recorded));
        EXPECT_TRUE(registrable(standard));

        // The pause ends: the new combination, and only it, is registered.
        shell.store().actions.pauseShortcut(false);
        EXPECT_FALSE(registrable(recorded));
        EXPECT_TRUE(registrable(standard));
        shell.terminate();
    }
    std::filesystem::remove_all(root);
}

// The real shell in a test run on the desktop without a tray host: a secondary click on the on-screen
// microphone opens the popover beside it, so Settings, the log and Quit stay reachable.
TEST(AppShellDesktopTest, WithoutATrayHostTheMicrophonesContextMenuOpensThePopover) {
    if (QGuiApplication::platformName() != QStringLiteral("xcb")) {
        GTEST_SKIP() << "needs the private test desktop (scripts/desktop-session.sh)";
    }
    ASSERT_FALSE(QtStatusTray::hostRuns());
    AppShell::Environment environment = AppShell::processEnvironment();
    // A test run (test settings, no shortcut) whose self-test follows a take: the window pictures' run would end
    // the process once its pictures are taken.
    environment.erase("VESKA_TEST_UI");
    environment["VESKA_TEST_AUTORUN"] = "1";
    environment["VESKA_SERVER"] = "ws://127.0.0.1:9";
    AppShell shell(environment, {"veska"});
    shell.launch();
    EXPECT_FALSE(shell.trayAvailable());

    MicView* mic = nullptr;
    QQuickWindow* panel = nullptr;
    ASSERT_TRUE(pauseProcessUntil([&] {
        for (QWindow* window : QGuiApplication::topLevelWindows()) {
            auto* quick = qobject_cast<QQuickWindow*>(window);
            if (quick != nullptr && quick->isExposed()) {
                if (auto* found = quick->contentItem()->findChild<MicView*>()) {
                    mic = found;
                    panel = quick;
                }
            }
        }
        return mic != nullptr;
    })) << "the microphone never showed";
    pauseProcessUntil([] { return false; }, 300);
    const QPoint disc = panel->position() + QPoint(int(MicView::centreX), int(MicView::centreY));
    QProcess xdotool;
    xdotool.start("xdotool", {"mousemove", QString::number(disc.x()), QString::number(disc.y()), "click", "3"});
    pauseProcessUntil([&] { return xdotool.state() == QProcess::NotRunning; });
    PopoverWindow* popover = shell.surfaces().popover();
    ASSERT_TRUE(pauseProcessUntil([&] { return popover->isVisible(); })) << "no popover after the secondary click";
    pauseProcessUntil([] { return false; }, 300);
    EXPECT_TRUE(popover->geometry().bottom() < panel->geometry().top() ||
                popover->geometry().top() > panel->geometry().bottom());
    std::filesystem::create_directories(VESKA_SNAPSHOT_DIR);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        screen->grabWindow(0).save(
            QString::fromStdString((std::filesystem::path(VESKA_SNAPSHOT_DIR) / "shell-microphone-menu.png").string()));
    }
    shell.terminate();
}

}  // namespace
}  // namespace veska
