#include <gtest/gtest.h>

#include <QCursor>
#include <QProcess>
#include <QQuickItem>
#include <QWindow>

#include <iostream>
#include <string>
#include <vector>

#include "TestSupport/GuiTestSuite.h"
#include "VeskaUI/Panel/Snapshot.h"
#include "VeskaUI/Popover/PopoverWindow.h"
#include "VeskaUI/Settings/SettingsWindow.h"
#include "VeskaUiModel/Defaults/InMemoryKeyValueStore.h"

namespace veska {
namespace {

struct DesktopClipboard final : TextClipboard {
    void writePlainText(std::string_view) override {}
};

// Runs a tool of the test desktop without blocking the event loop (the application must keep answering the X
// server and the accessibility bus meanwhile); returns its exit status and output.
std::pair<int, QString> runDesktopTool(const QString& program, const QStringList& arguments, int timeoutMs = 15000) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    testkit::GuiTestSuite::processUntil([&] { return process.state() == QProcess::NotRunning; }, timeoutMs);
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished();
        return {-1, {}};
    }
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput())};
}

class SettingsDesktopTest : public testkit::GuiTestSuite {
public:
    static void SetUpTestSuite() { startApplication(true); }

protected:
    void SetUp() override {
        if (!testkit::inDesktopSession()) {
            GTEST_SKIP() << "needs the private test desktop: run it through scripts/desktop-session.sh "
                            "(VESKA_DESKTOP_SESSION is not set)";
        }
        store_.actions.pauseShortcut = [this](bool on) { calls_.push_back(on ? "pause" : "resume"); };
    }
    // Windows and filters that went with deleteLater are freed before the next test (and the application) go.
    void TearDown() override { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
    AppSettings stored() const {
        return AppSettings::decode(defaults_.data(AppSettings::defaultsKey).value_or("{}")).value();
    }

    InMemoryKeyValueStore defaults_;
    DesktopClipboard clipboard_;
    AppStore store_{defaults_, std::nullopt, clipboard_};
    std::vector<std::string> calls_;
};

// The popover under its anchor, gone when another window takes the activation and on Escape from the keyboard.
TEST_F(SettingsDesktopTest, PopoverOpensAtItsAnchorAndClosesWhenLeft) {
    BubbleStore bubble;
    PopoverWindow popover(engine().get(), store_, bubble, [](const QString&) {});
    popover.showAt(QRect(500, 0, 24, 24));
    ASSERT_TRUE(processUntil([&] { return popover.isExposed() && popover.isActive(); }, 5000));
    EXPECT_EQ(popover.framePosition().x(), 500 + 12 - 144);
    EXPECT_GE(popover.framePosition().y(), 24);
    writeSnapshot(popover, snapshotFolder() / "xvfb-popover.png");

    QWindow other;
    other.resize(200, 200);
    other.setPosition(50, 500);
    other.show();
    other.requestActivate();
    EXPECT_TRUE(processUntil([&] { return !popover.isVisible(); }, 5000)) << "stays open after losing activation";

    popover.showAt(QRect(500, 0, 24, 24));
    ASSERT_TRUE(processUntil([&] { return popover.isActive(); }, 5000));
    EXPECT_EQ(runDesktopTool("xdotool", {"key", "Escape"}).first, 0);
    EXPECT_TRUE(processUntil([&] { return !popover.isVisible(); }, 5000)) << "stays open after Escape";
}

// Keys from the X server (XTest through xdotool) reach the recorder; the window closing resumes the hot key.
TEST_F(SettingsDesktopTest, RecorderTakesKeysFromTheXServer) {
    SettingsWindow window(engine().get(), store_);
    window.present();
    ASSERT_TRUE(processUntil([&] { return window.isExposed() && window.isActive(); }, 5000));
    window.model().startRecording();
    EXPECT_EQ(runDesktopTool("xdotool", {"key", "ctrl+alt+j"}).first, 0);
    ASSERT_TRUE(processUntil([&] { return !window.model().recording(); }, 5000));
    EXPECT_EQ(stored().combo.display(), "Ctrl+Alt+J");

    window.model().startRecording();
    EXPECT_EQ(runDesktopTool("xdotool", {"key", "k"}).first, 0);
    ASSERT_TRUE(processUntil([&] { return window.model().shortcutProblem().has_value(); }, 5000));
    EXPECT_TRUE(window.model().recording());
    EXPECT_EQ(runDesktopTool("xdotool", {"key", "Escape"}).first, 0);
    ASSERT_TRUE(processUntil([&] { return !window.model().recording(); }, 5000));
    EXPECT_EQ(stored().combo.display(), "Ctrl+Alt+J");

    window.model().startRecording();
    window.close();
    processUntil([&] { return !window.model().recording(); });
    EXPECT_FALSE(window.model().recording());
    EXPECT_EQ(calls_, (std::vector<std::string>{"pause", "resume", "pause", "resume", "pause", "resume"}));
}

// Every control of the settings window is reachable over AT-SPI with a name and a role.
TEST_F(SettingsDesktopTest, SettingsControlsAreNamedOverAccessibility) {
    // Qt registers with the accessibility bus once per process, with its first application object; earlier
    // suites made (and destroyed) theirs, so the listing runs in a fresh process of this test alone.
    if (std::getenv("VESKA_ATSPI_LISTING") == nullptr) {
        QProcess child;
        child.setProcessChannelMode(QProcess::MergedChannels);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("VESKA_ATSPI_LISTING", "1");
        // Qt's accessibility bridge answers on the session's accessibility bus only when asked to; only the
        // listing process asks.
        environment.insert("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(),
                    {"--gtest_filter=SettingsDesktopTest.SettingsControlsAreNamedOverAccessibility"});
        ASSERT_TRUE(child.waitForFinished(120000));
        const std::string output = child.readAll().toStdString();
        std::cout << output;
        EXPECT_EQ(child.exitCode(), 0) << "the listing process failed";
        EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos);
        return;
    }
    SettingsWindow window(engine().get(), store_);
    window.present();
    ASSERT_TRUE(processUntil([&] { return window.isExposed(); }, 5000));
    // Drawn once, the window's items are all made: the accessibility bridge answers the listing from them.
    drawnFrame(window);
    // The Debian interpreter, which has the GObject bindings (a user-installed python3 on PATH may not).
    const QString lister = QStringLiteral(R"(
import sys, gi
gi.require_version('Atspi', '2.0')
from gi.repository import Atspi
def walk(node, depth):
    if depth > 40: return
    for i in range(node.get_child_count()):
        child = node.get_child_at_index(i)
        if child is None: continue
        print(child.get_role_name() + '\t' + (child.get_name() or ''))
        walk(child, depth + 1)
desktop = Atspi.get_desktop(0)
for i in range(desktop.get_child_count()):
    app = desktop.get_child_at_index(i)
    if app is not None and app.get_name() == sys.argv[1]:
        walk(app, 0)
)");
    const auto [status, listing] =
        runDesktopTool("/usr/bin/python3", {"-c", lister, QCoreApplication::applicationName()}, 30000);
    ASSERT_EQ(status, 0) << listing.toStdString();
    const QStringList lines = listing.split('\n', Qt::SkipEmptyParts);
    std::cout << "accessible controls of the settings window:\n" << listing.toStdString();
    const auto has = [&](const QString& role, const QString& name) { return lines.contains(role + '\t' + name); };
    EXPECT_TRUE(has("check box", "Start Veska when you sign in"));
    EXPECT_TRUE(has("radio button", "Keep text only"));
    EXPECT_TRUE(has("push button", "Copy log"));
    // The reset is not offered where the desktop keeps no permission records: hidden, it is not exposed either.
    EXPECT_FALSE(has("push button", "Reset permissions…"));
    EXPECT_TRUE(has("text", "Dictation server URL") || has("entry", "Dictation server URL"));
    for (const QString& line : lines) {
        const QStringList parts = line.split('\t');
        if (parts.value(0) == "push button" || parts.value(0) == "check box" || parts.value(0) == "radio button") {
            EXPECT_FALSE(parts.value(1).isEmpty()) << "unnamed " << parts.value(0).toStdString();
        }
    }
}

}  // namespace
}  // namespace veska
