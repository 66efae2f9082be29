#pragma once

#include <QRect>
#include <QTimer>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>

#include "VeskaApp/SelfTest/TestMode.h"
#include "VeskaCore/Transport/SystemVeskaClock.h"
#include "VeskaInput/Hotkey/HotkeyMode.h"
#include "VeskaInput/Platform/HotkeyListener.h"
#include "VeskaInput/Platform/RegisteredHotkey.h"
#include "VeskaInput/Platform/ShortcutKeys.h"
#include "VeskaInput/Shortcut/ComboPress.h"
#include "VeskaLinux/Accessibility/SessionPermissionAccess.h"
#include "VeskaUiModel/Defaults/KeyValueStore.h"
#include "VeskaUiModel/Settings/AppSettings.h"

class QQmlEngine;

namespace veska {

class ApiWatch;
class AppModel;
class AppStore;
class AccessibilityLayer;
class BubblePanelController;
class DiagnosticLog;
class FrontmostApplicationProbe;
class HubService;
class LoginItem;
class MicSurfacesController;
class PanelWindowSystem;
class PermissionAccess;
class RecordingStore;
class ShellActions;
class ShellSurfaces;
class QtClipboardStore;
class QtMainLoop;
class SyntheticKeyLedger;
class TestDriver;
class TestSurfaces;
class TextClipboard;
class TouchStripHost;
class X11PasteKeystroke;
// The service watch, the trust relaunch, the permission reset and the export (AppShellWatchers.cpp).
class DataExport;
class NetworkPathMonitor;
class PermissionResetRunner;
class RelaunchSpawner;
class TrustProbe;
class TrustRelaunchWatcher;
class WakeNotifier;

// The composition root of the `veska` program: builds every long-lived object in a fixed order, wires their
// callbacks to one another, owns them for the life of the process, installs the dictation shortcut and is the
// one log sink.
//
// Thread: made, launched and destroyed on the Qt GUI thread once the QApplication exists; every callback it
// installs runs there. Errors: no launch step fails the program; a platform service that cannot start (no X11
// display, no sound server, no accessibility bus) is replaced by its unavailable form and says so in the log.
class AppShell {
public:
    using Environment = std::map<std::string, std::string>;

    AppShell(Environment environment, std::vector<std::string> arguments);
    ~AppShell();
    AppShell(const AppShell&) = delete;
    AppShell& operator=(const AppShell&) = delete;

    // The launch sequence; the start-up task (begin, then the shortcut) runs after it returns.
    void launch();
    // Before the process ends: the user's clipboard back, the connection closed.
    void terminate();

    // How this process is tested, decided from the environment when the shell was made. A test run (under the
    // application's own test harness) has empty settings, no log file and no shortcut.
    const TestMode& testMode() const { return testMode_; }
    bool testing() const { return testMode_.testing(); }
    // The one log sink: standard error, and the diagnostic log file outside test runs. Any thread once launch()
    // has begun (the take controllers log from the I/O thread); the shell must outlive the call.
    void log(const std::string& message);
    // The monotonic clock every timing decision of the application reads.
    VeskaClock& clock() { return *clock_; }

    void setUpHotkeys();

    // The microphone surfaces (AppShellMic.cpp): a click or tap asks the model for the take state's command;
    // refresh follows every model change; applyMicSurfaces shows or hides them by the settings. focusLog writes
    // one focus line when VESKA_DEBUG is "1".
    void micClicked();
    void refresh();
    void applyMicSurfaces();
    void focusLog(const std::string& label);

    AppModel& model() { return *model_; }
    // The editor hub: made outside test runs and handed to the model, never started by the shell.
    HubService* hub() { return hub_.get(); }
    AppStore& store() { return *store_; }

    // The windows and the tray (ShellSurfaces), the action handlers and permissions (ShellActions).
    void showSettings();
    void showLog();
    void refreshPermissions();
    // The on-screen microphone's context menu: where the desktop has no tray host, the popover beside the
    // microphone's window (global device-independent pixels); with a tray, nothing.
    void showPopoverFromMicrophone(const QRect& anchor);
    // A second start of the program: the popover with the keyboard focus, under the tray icon where the host
    // tells where it is, else beside the microphone, else at the top of the screen.
    void presentPopover();
    bool trayAvailable() const;
    // The tray icon's window on the screen, from the X server (see QtStatusTray).
    static std::optional<QRect> trayIconFrame(quintptr nativeWindow);
    ShellSurfaces& surfaces() { return *surfaces_; }
    ShellActions& actions() { return *actions_; }

    static Environment processEnvironment();

private:
    // The launch, one step per concern, in this order: the diagnostic log, the settings and the application
    // store; the platform services; the take coordinator (audio, the take engine's controllers, the model); the
    // editor hub; the bubble and microphone panels; the actions, permissions, windows and tray; following the
    // settings; the watchers (AppShellWatchers.cpp); the panel check of a debug run; the start-up task, which
    // turns the shortcut on or starts the self-test.
    void launchStorage();
    void launchPlatform();
    void launchCoordinator();
    void launchHub();
    void launchPanels();
    void launchSurfaces();
    void followSettings();
    void logPanelCheck();
    void startUp();

    void setUpTap(HotkeyMode mode);
    void comboEdge(RegisteredHotkey::Edge edge, std::uint64_t atMs);
    void settingsChanged(const AppSettings& old, const AppSettings& updated);
    void setUpMicSurfaces();
    // A test run's start-up step in place of the shortcut: the driver, over what the shell lends it.
    void startTestDriver();

    // The service watch, the trust relaunch, the permission reset and the export, with their actions
    // (AppShellWatchers.cpp).
    void launchWatchers();
    void resetPermissions();
    void showResetFailed();

    Environment env_;
    std::vector<std::string> arguments_;
    const TestMode testMode_;
    asio::io_context io_;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work_;
    std::thread ioThread_;
    std::unique_ptr<QtMainLoop> mainLoop_;
    std::shared_ptr<SystemVeskaClock> clock_ = std::make_shared<SystemVeskaClock>();
    std::unique_ptr<DiagnosticLog> fileLog_;
    std::unique_ptr<KeyValueStore> defaults_;
    std::unique_ptr<TextClipboard> textClipboard_;
    std::unique_ptr<AppStore> store_;
    std::shared_ptr<SyntheticKeyLedger> ledger_;
    std::unique_ptr<FrontmostApplicationProbe> frontmost_;
    // The frontmost probe of the accessibility thread, where a final's insertion runs.
    std::unique_ptr<FrontmostApplicationProbe> accessibilityFrontmost_;
    std::unique_ptr<ShortcutKeys> shortcutKeys_;
    std::unique_ptr<AccessibilityLayer> accessibility_;
    // Decided once, when the platform services are made: whether accessibility is there to be asked at all.
    SessionPermissionAccess::AccessibilityBus accessibilityBus_ = SessionPermissionAccess::AccessibilityBus::reachable;
    std::unique_ptr<X11PasteKeystroke> keystroke_;
    QtClipboardStore* clipboardStore_ = nullptr;
    std::unique_ptr<AppModel> model_;
    std::unique_ptr<HubService> hub_;
    std::unique_ptr<PanelWindowSystem> windowSystem_;
    std::unique_ptr<QQmlEngine> engine_;
    std::unique_ptr<TouchStripHost> touchStrip_;
    std::unique_ptr<MicSurfacesController> micSurfaces_;
    std::unique_ptr<BubblePanelController> bubblePanel_;
    std::unique_ptr<HotkeyListener> hotkeys_;
    std::unique_ptr<RegisteredHotkey> comboKey_;
    ComboPress comboPress_;
    std::unique_ptr<QTimer> hotkeyRetry_;
    // Windows, actions and permissions.
    std::shared_ptr<RecordingStore> recordings_;
    std::unique_ptr<PermissionAccess> permissions_;
    std::unique_ptr<LoginItem> loginItem_;
    std::unique_ptr<ShellActions> actions_;
    std::unique_ptr<ShellSurfaces> surfaces_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

    // The service watch, the trust relaunch, the permission reset and the export (AppShellWatchers.cpp).
    std::unique_ptr<TrustProbe> trustProbe_;
    std::unique_ptr<RelaunchSpawner> relaunchSpawner_;
    std::unique_ptr<TrustRelaunchWatcher> trustWatcher_;
    std::unique_ptr<NetworkPathMonitor> networkMonitor_;
    std::unique_ptr<WakeNotifier> wakeNotifier_;
    std::unique_ptr<ApiWatch> apiWatch_;
    std::unique_ptr<DataExport> dataExport_;
    std::unique_ptr<PermissionResetRunner> resetRunner_;
    // Test runs only.
    std::unique_ptr<TestSurfaces> testSurfaces_;
    std::unique_ptr<TestDriver> driver_;
};

}  // namespace veska
