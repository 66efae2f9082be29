#include "VeskaApp/Shell/AppShell.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QEventLoop>
#include <QQmlEngine>
#include <QRect>
#include <QUrl>

#include <malloc.h>
#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <iostream>

#include <asio/awaitable.hpp>
#include <asio/post.hpp>

#include "VeskaApp/Coordinator/AppModel.h"
#include "VeskaApp/Coordinator/TakeControllerFactory.h"
#include "VeskaApp/Hub/HubService.h"
#include "VeskaApp/Hub/ShellHub.h"
#include "VeskaApp/SelfTest/TestDriver.h"
#include "VeskaApp/SelfTest/TestSurfaces.h"
#include "VeskaApp/SelfTest/TestWriteLoop.h"
#include "VeskaApp/Shell/MicSurfacesController.h"
#include "VeskaApp/Shell/ShellActions.h"
#include "VeskaApp/Shell/ShellSurfaces.h"
#include "VeskaApp/Storage/DataExport.h"
#include "VeskaApp/Storage/DiagnosticLog.h"
#include "VeskaApp/Watchers/AccessibilityConsent.h"
#include "VeskaApp/Watchers/ApiWatch.h"
#include "VeskaApp/Watchers/PermissionResetRunner.h"
#include "VeskaApp/Watchers/TrustRelaunchWatcher.h"
#include "VeskaCore/Audio/WavAudioSource.h"
#include "VeskaCore/Model/VeskaVersion.h"
#include "VeskaCore/Platform/Unavailable.h"
#include "VeskaCore/Retention/FileManagerRecordingStore.h"
#include "VeskaCore/Runtime/Task.h"
#include "VeskaCore/Transport/ScaledVeskaClock.h"
#include "VeskaLinux/Accessibility/AtspiAccessibility.h"
#include "VeskaLinux/Accessibility/AtspiExecutor.h"
#include "VeskaLinux/Accessibility/SessionPermissionAccess.h"
#include "VeskaLinux/Audio/PulseMicrophone.h"
#include "VeskaLinux/Clipboard/QtClipboardStore.h"
#include "VeskaLinux/Input/X11PasteKeystroke.h"
#include "VeskaLinux/Keyboard/ComboShortcutGrab.h"
#include "VeskaLinux/Keyboard/HoldShortcutListener.h"
#include "VeskaLinux/Keyboard/SyntheticKeyLedger.h"
#include "VeskaLinux/Keyboard/X11ShortcutReleaseWatch.h"
#include "VeskaLinux/Panel/X11PanelWindowSystem.h"
#include "VeskaLinux/Workspace/X11FrontmostApplicationProbe.h"
#include "VeskaLinux/Workspace/X11WindowPlace.h"
#include "VeskaLinux/Workspace/XdgAutostartLoginItem.h"
#include "VeskaNet/Transport/NetWebSocketTransport.h"
#include "VeskaUI/AppStore/AppStore.h"
#include "VeskaUI/AppStore/TextClipboard.h"
#include "VeskaUI/Bubble/BubblePanelController.h"
#include "VeskaUI/MicPanel/MicPanelController.h"
#include "VeskaUI/MicPanel/MicView.h"
#include "VeskaUI/Panel/PanelInvariants.h"
#include "VeskaUI/Runtime/QtMainLoop.h"
#include "VeskaUI/Theme/QmlTypes.h"
#include "VeskaUI/Theme/VeskaFonts.h"
#include "VeskaUI/Tray/QtStatusTray.h"
#include "VeskaUiModel/Defaults/InMemoryKeyValueStore.h"
#include "VeskaUiModel/Defaults/JsonFileKeyValueStore.h"
#include "VeskaUiModel/MicControl/MicControl.h"
#include "VeskaUiModel/Platform/NetworkPathMonitor.h"
#include "VeskaUiModel/Platform/PanelWindowSystem.h"
#include "VeskaUiModel/Platform/RelaunchSpawner.h"
#include "VeskaUiModel/Platform/TrustProbe.h"
#include "VeskaUiModel/Platform/WakeNotifier.h"
#include "VeskaUiModel/ServerChoice/ServerChoice.h"
#include "VeskaUiModel/Settings/PreferredLanguages.h"

extern char** environ;

namespace veska {

namespace appshell_detail {

std::string quotedList(const std::vector<std::string>& items) {
    std::string text = "[";
    for (std::size_t i = 0; i < items.size(); ++i) {
        text += (i ? ", \"" : "\"") + items[i] + "\"";
    }
    return text + "]";
}

}  // namespace appshell_detail

AppShell::Environment AppShell::processEnvironment() {
    Environment environment;
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string text(*entry);
        const auto equals = text.find('=');
        if (equals != std::string::npos) {
            environment.emplace(text.substr(0, equals), text.substr(equals + 1));
        }
    }
    return environment;
}

AppShell::AppShell(Environment environment, std::vector<std::string> arguments)
    : env_(std::move(environment)), arguments_(std::move(arguments)), testMode_(TestMode::fromEnvironment(env_)) {
    work_.emplace(io_.get_executor());
    ioThread_ = std::thread([this] {
        pthread_setname_np(pthread_self(), "veska-io");
        io_.run();
    });
    mainLoop_ = std::make_unique<QtMainLoop>(io_);
}

AppShell::~AppShell() {
    *alive_ = false;
    driver_.reset();
    testSurfaces_.reset();
    if (store_) {
        store_->actions = AppActions{};
    }
    surfaces_.reset();
    actions_.reset();
    apiWatch_.reset();
    trustWatcher_.reset();
    dataExport_.reset();
    resetRunner_.reset();
    hotkeyRetry_.reset();
    hotkeys_.reset();
    comboKey_.reset();
    bubblePanel_.reset();
    micSurfaces_.reset();
    model_.reset();
    // The hub's servers work on io_: they close before it stops.
    hub_.reset();
    engine_.reset();
    work_.reset();
    io_.stop();
    ioThread_.join();
}

void AppShell::log(const std::string& message) { DiagnosticLog::record(message, testing() ? nullptr : fileLog_.get()); }

void AppShell::launch() {
    launchStorage();
    launchPlatform();
    launchCoordinator();
    launchHub();
    launchPanels();
    launchSurfaces();
    followSettings();
    launchWatchers();
    logPanelCheck();
    startUp();
}

void AppShell::launchStorage() {
    if (!testing()) {
        if (auto directory = DiagnosticLog::defaultDirectory()) {
            fileLog_ = std::make_unique<DiagnosticLog>(*directory);
        }
    }

    // Settings: a test run starts from an empty test domain every time.
    const auto folder = JsonFileKeyValueStore::defaultFolder();
    const auto logLine = [this](std::string_view line) { log(std::string(line)); };
    if (folder) {
        if (testing()) {
            (void)JsonFileKeyValueStore::removeTestDomain(*folder);
        }
        auto opened = JsonFileKeyValueStore::open(
            *folder, testing() ? JsonFileKeyValueStore::testDomain : JsonFileKeyValueStore::standardDomain, logLine);
        if (opened) {
            defaults_ = std::move(opened.value());
        } else {
            log("settings folder unusable: " + opened.error().message);
        }
    }
    if (!defaults_) {
        defaults_ = std::make_unique<InMemoryKeyValueStore>();
    }
    std::optional<std::vector<std::string>> languages;
    if (!testing()) {
        const auto preferred = PreferredLanguages::fromProcess();
        languages = AppSettings::firstLaunchLanguages(preferred, AppSettings::compiledLanguages);
    }
    textClipboard_ = std::make_unique<QtTextClipboard>();
    store_ = std::make_unique<AppStore>(*defaults_, languages, *textClipboard_, AppStore::qtScheduler(), logLine);
    store_->setServerOverride(ServerChoice::override(env_));
    // The X server never sees Fn, this program has no Word route, and the desktop keeps no per-program
    // permission records: the platform's defaults. A stored Hold Fn gives way to the default shortcut here,
    // before any shortcut is installed.
    store_->setOffers(DesktopOffers{});
}

void AppShell::launchPlatform() {
    // Each service in its unavailable form where the desktop lacks it.
    ledger_ = std::make_shared<SyntheticKeyLedger>();
    frontmost_ = X11FrontmostApplicationProbe::forSession();
    shortcutKeys_ = X11ShortcutReleaseWatch::forSession();
    if (const auto why = unavailableReason(*frontmost_)) {
        log("frontmost application unavailable: " + *why);
    }
    accessibility_ = AtspiAccessibility::forSession();
    if (const auto why = unavailableReason(*accessibility_)) {
        // Accessibility counts as not granted: finals go to the bubble to copy.
        log("accessibility unavailable: " + *why);
        accessibilityBus_ = SessionPermissionAccess::AccessibilityBus::missing;
    }
    keystroke_ = std::make_unique<X11PasteKeystroke>(ledger_);
}

void AppShell::launchCoordinator() {
    const asio::any_io_executor main = mainLoop_->executor();
    const asio::any_io_executor io = io_.get_executor();

    // Audio: the microphone, or a WAV file played at real time in its place.
    auto speechGate = TakeCoordinator::SpeechGate::applied;
    AppModel::AudioFactory audioFactory;
    if (testMode_.audioFile) {
        auto samples = WavAudioSource::readSamples(testMode_.audioFile->string());
        if (samples) {
            // Played on the I/O thread, as the microphone's own thread would deliver it.
            auto source = std::make_shared<WavAudioSource>(std::move(samples.value()), io, clock_);
            audioFactory = [source] { return source; };
            speechGate = TakeCoordinator::SpeechGate::skipped;
        } else {
            log("VESKA_TEST_WAV unreadable: " + samples.error());
        }
    }
    if (!audioFactory) {
        std::weak_ptr<bool> alive = alive_;
        auto microphone = std::make_shared<PulseMicrophone>([this, alive, main](const std::string& reason) {
            asio::post(main, [this, alive, reason] {
                if (auto still = alive.lock(); still && *still) {
                    log("microphone: " + reason);
                }
            });
        });
        audioFactory = [microphone] { return microphone; };
    }

    AppModel::Services services{
        main,
        *clock_,
        *frontmost_,
        *accessibility_,
        *keystroke_,
        [this]() -> std::unique_ptr<ClipboardStore> {
            auto store = std::make_unique<QtClipboardStore>();
            clipboardStore_ = store.get();
            return store;
        },
        [this] { return clipboardStore_ && clipboardStore_->transientTextFetched(); },
        [this] { return !unavailableReason(*accessibility_); },
        [this](const std::string& text) { textClipboard_->writePlainText(text); },
        [](const std::string& url) { QDesktopServices::openUrl(QUrl(QString::fromStdString(url))); },
        shortcutKeys_.get(),
        io};
    if (accessibilityBus_ == SessionPermissionAccess::AccessibilityBus::reachable) {
        // A final's insertion runs on the accessibility thread from start to end; its timers run on io_.
        services.accessibilityExecutor = AtspiExecutor(AtspiThread::instance(), io_);
        accessibilityFrontmost_ = X11FrontmostApplicationProbe::forSession();
        services.accessibilityFrontmost = accessibilityFrontmost_.get();
    }
    // The take engine's clock; a test run may speed its timers up (the driver shortens its time limit alike).
    std::shared_ptr<VeskaClock> clock = clock_;
    if (testMode_.timeScale > 1) {
        clock = std::make_shared<ScaledVeskaClock>(clock_, testMode_.timeScale);
    }
    // One store over the recordings folder for every controller and for delete-all: its operations run one at
    // a time, so a deletion never falls between the two files of a save.
    if (auto directory = FileManagerRecordingStore::defaultDirectoryURL()) {
        recordings_ = std::make_shared<FileManagerRecordingStore>(
            *directory, io, [this](std::string_view line) { log(std::string(line)); });
    }
    // Connections share the controller's I/O thread: a frame reaches its socket without waking another. The
    // controllers report their handled failures on that thread; log() takes lines from any thread.
    // A take's audio is freed in thousands of small blocks, which the C library keeps in the arena of the
    // thread that made them: after a ten-minute take some 20 MB would stay resident until a take as long
    // needs them again. Once a take let its audio go, the pages wholly free are handed back, on the I/O
    // thread after the controller's step: the GUI thread never waits for it, and it runs once per take.
    const auto giveBackFreedPages = [io] { asio::post(io, [] { malloc_trim(0); }); };
    const TakeControllerFactory factory({io, clock, NetWebSocketTransport::factory(io), recordings_,
                                         [this](const std::string& line) { log(line); }, giveBackFreedPages});
    AppModel::ControllerFactory controllers = factory;
    model_ = std::make_unique<AppModel>(*store_, ServerChoice::override(env_), audioFactory, speechGate,
                                        std::move(services), std::move(controllers));
    model_->log = [this](const std::string& line) { log(line); };
    model_->failureAlreadyLogged = [factory] { return factory.takeFailureReported(); };
    if (testMode_.writeLoop) {
        TestWriteLoop::start(*store_, recordings_, io, store_.get());
    }
}

void AppShell::launchHub() {
    // Outside test runs: handed to the model (finals try it first) but not started, so no socket listens and
    // every final passes it by until something opens it.
    if (!testing()) {
        hub_ = makeShellHub(env_, io_, mainLoop_->executor(), *frontmost_, clock_);
        model_->setHub(hub_.get());
    }
}

void AppShell::launchPanels() {
    // A development run finds its typefaces in the source tree.
    if (!arguments_.empty()) {
        std::error_code ignored;
        const auto executable = std::filesystem::canonical(arguments_.front(), ignored);
        if (!ignored) {
            VeskaFonts::registerBundled(VeskaFonts::findBundledFolder(executable.parent_path()));
        }
    }
    // The bubble, beside the right edge of the main screen until the on-screen microphone gives it an anchor.
    registerVeskaQmlTypes();
    engine_ = std::make_unique<QQmlEngine>();
    windowSystem_ = X11PanelWindowSystem::forSession();
    setUpMicSurfaces();
    std::weak_ptr<bool> shellAlive = alive_;
    bubblePanel_ = std::make_unique<BubblePanelController>(
        model_->bubble(),
        [this, shellAlive] {
            auto still = shellAlive.lock();
            return still && *still ? micSurfaces_->mic().discFrame() : UiRect{};
        },
        *windowSystem_, *engine_);
    micSurfaces_->mic().onMove = [this, shellAlive] {
        if (auto still = shellAlive.lock(); still && *still) {
            bubblePanel_->layout();
        }
    };
}

void AppShell::launchSurfaces() {
    // Windows, actions and permissions: the handlers first, then start at sign-in, then the tray.
    using Display = SessionPermissionAccess::Display;
    const Display display = SessionPermissionAccess::displayOfSession();
    const bool x11Display = !unavailableReason(*windowSystem_);
    // An X display named but not reachable grants nothing that needs one.
    permissions_ =
        std::make_unique<SessionPermissionAccess>(display == Display::x11 && !x11Display ? Display::none : display,
                                                  SessionPermissionAccess::MicrophoneProbe{}, accessibilityBus_);
    loginItem_ = XdgAutostartLoginItem::forSession();
    ShellActions::Hooks hooks;
    hooks.log = [this](const std::string& line) { log(line); };
    hooks.showSettings = [this] { showSettings(); };
    hooks.showLog = [this] { showLog(); };
    hooks.quit = [] { QCoreApplication::quit(); };
    hooks.logContents = [this] { return fileLog_ ? fileLog_->contents() : DiagnosticLog::header() + "(empty)\n"; };
    hooks.unregisterHotkey = [this] {
        if (comboKey_) {
            comboKey_->unregister();
        }
    };
    hooks.setUpHotkeys = [this] { setUpHotkeys(); };
    hooks.confirmAccessibility = [] { return AccessibilityConsent::ask(); };
    hooks.deleteRecordings = [this] { return model_->deleteAllRecordings(recordings_); };
    actions_ = std::make_unique<ShellActions>(
        *store_, *permissions_, *loginItem_, *defaults_, *textClipboard_, mainLoop_->executor(),
        testing() ? ShellActions::LoginItemAtLaunch::leftAlone : ShellActions::LoginItemAtLaunch::reconciled,
        std::move(hooks));
    actions_->wire();
    actions_->reconcileStartAtLogin();

    ShellSurfaces::Hooks surfaceHooks;
    surfaceHooks.refreshPermissions = [this] { refreshPermissions(); };
    surfaceHooks.translucentWindows = [this] { return windowSystem_->translucentWindows(); };
    surfaceHooks.settingsBecameActive = [this] {
        refreshPermissions();
        const ShortcutKind kind = store_->settings().shortcut;
        if (!hotkeys_ && (kind == ShortcutKind::holdFn || kind == ShortcutKind::holdCtrlOpt) && !testing()) {
            setUpHotkeys();
        }
    };
    surfaces_ = std::make_unique<ShellSurfaces>(*engine_, *store_, model_->bubble(), *clock_,
                                                std::make_unique<QtStatusTray>(&AppShell::trayIconFrame),
                                                std::move(surfaceHooks));
    surfaces_->setUpStatusItem();
    // Without a tray host the microphone's context menu holds the popover (Settings, the log, Quit).
    std::weak_ptr<bool> shellAlive = alive_;
    micSurfaces_->mic().micView().onContextMenu = [this, shellAlive] {
        if (auto still = shellAlive.lock(); still && *still) {
            showPopoverFromMicrophone(micSurfaces_->mic().panel().geometry());
        }
    };
    // A screen reader's menu action opens it with a tray too: an XEmbed icon takes no keyboard focus.
    micSurfaces_->mic().micView().onMenuAction = [this, shellAlive] {
        if (auto still = shellAlive.lock(); still && *still) {
            surfaces_->showPopoverAt(micSurfaces_->mic().panel().geometry());
        }
    };
    if (!surfaces_->tray().available()) {
        log("no tray host: the on-screen microphone's context menu opens the popover");
    }
}

void AppShell::followSettings() {
    store_->onSettingsChanged = [this](const AppSettings& old, const AppSettings& updated) {
        settingsChanged(old, updated);
    };
    model_->changed();
    refresh();
    applyMicSurfaces();
}

void AppShell::logPanelCheck() {
    if (const auto debug = env_.find("VESKA_DEBUG"); debug != env_.end() && debug->second == "1") {
        log("panel check mic=" +
            appshell_detail::quotedList(PanelInvariants::violations(micSurfaces_->mic().panel().facts())) +
            " bubble=" + appshell_detail::quotedList(PanelInvariants::violations(bubblePanel_->panel().facts())));
    }
}

void AppShell::startUp() {
    // Shortcuts, or the self-test, only once the model listens to its controller.
    auto run = [](AppShell* shell, std::weak_ptr<bool> alive) -> Awaitable<void> {
        co_await shell->model_->begin();
        auto still = alive.lock();
        if (!still || !*still) {
            co_return;
        }
        shell->log("launched (" + std::string(VeskaVersion::marketing) + ")");
        if (shell->testing()) {
            shell->startTestDriver();
        } else {
            shell->setUpHotkeys();
            shell->actions_->openSettingsOnceIfSomethingIsMissing();
        }
    };
    Task::spawn(mainLoop_->executor(), run(this, alive_));
}

void AppShell::terminate() {
    if (model_) {
        // A final's insertion under way borrows the model and the accessibility layer on the accessibility thread:
        // it ends before they go. Its clipboard step needs this thread, whose event loop has ended: a local one
        // runs until nothing is left there. It takes no input: the program is ending, and a key event handed on now
        // (the release of the key that chose Quit) is copied by Qt's accessibility bridge, which keeps the copy
        // until the registry answers and so never frees it once this loop has ended.
        QEventLoop loop;
        bool closed = false;
        auto close = [](AppModel* model, bool* done, QEventLoop* waiting) -> Awaitable<void> {
            co_await model->closeFieldInsertion();
            *done = true;
            waiting->quit();
        };
        Task::spawn(mainLoop_->executor(), close(model_.get(), &closed, &loop));
        if (!closed) {
            loop.exec(QEventLoop::ExcludeUserInputEvents);
        }
        model_->inserter().restoreClipboardNow();
    }
    if (hub_) {
        hub_->stop();
    }
}

void AppShell::startTestDriver() {
    TestSurfaces::Program program{*store_,
                                  *model_,
                                  *bubblePanel_,
                                  micSurfaces_ ? &micSurfaces_->mic() : nullptr,
                                  dataExport_.get(),
                                  *engine_,
                                  *windowSystem_,
                                  *accessibility_,
                                  *mainLoop_,
                                  *clock_,
                                  [this](const std::string& line) { log(line); },
                                  [this] { micClicked(); },
                                  [this](const std::string& label) { focusLog(label); },
                                  [this] { refreshPermissions(); },
                                  [this] { showLog(); },
                                  [this] { showSettings(); }};
    testSurfaces_ = std::make_unique<TestSurfaces>(std::move(program));
    driver_ = std::make_unique<TestDriver>(*testSurfaces_, testMode_);
    driver_->start();
}

void AppShell::settingsChanged(const AppSettings& old, const AppSettings& updated) {
    if (MicSurfacesController::affectedBy(old, updated)) {
        applyMicSurfaces();
    }
    // While the settings record a combination the shortcut stays paused; the pause's end installs it.
    const bool paused = actions_ && actions_->shortcutPaused();
    if (!testing() && !paused && (old.shortcut != updated.shortcut || !(old.combo == updated.combo))) {
        setUpHotkeys();
    }
    model_->changed();
}

void AppShell::setUpHotkeys() {
    if (hotkeys_) {
        hotkeys_->stop();
        hotkeys_.reset();
    }
    hotkeyRetry_.reset();
    if (comboKey_) {
        comboKey_->unregister();
        comboKey_.reset();
    }
    comboPress_ = ComboPress{};
    store_->setShortcutTaken(false);
    const AppSettings& settings = store_->settings();
    // The keys a final waits for: the shortcut's own (Fn is invisible to X11, so hold-Fn has none).
    if (settings.shortcut == ShortcutKind::combo) {
        shortcutKeys_->watch(settings.combo.code(), settings.combo.mods());
    } else if (settings.shortcut == ShortcutKind::holdCtrlOpt) {
        shortcutKeys_->watch(std::nullopt, HotkeyModifiers::control | HotkeyModifiers::option);
    } else {
        shortcutKeys_->clear();
    }
    switch (settings.shortcut) {
        case ShortcutKind::holdFn:
            setUpTap(HotkeyMode::fn);
            return;
        case ShortcutKind::holdCtrlOpt:
            setUpTap(HotkeyMode::ctrlOpt);
            return;
        case ShortcutKind::off:
            log("shortcut off");
            return;
        case ShortcutKind::combo: {
            if (actions_ && actions_->shortcutPaused()) {
                return;
            }
            std::weak_ptr<bool> alive = alive_;
            auto key = std::make_unique<ComboShortcutGrab>(
                mainLoop_->executor(), [this, alive](RegisteredHotkey::Edge edge, std::uint64_t atMs) {
                    if (auto still = alive.lock(); still && *still) {
                        comboEdge(edge, atMs);
                    }
                });
            const KeyCombo combo = settings.combo;
            if (key->registerCombination(combo.code(), combo.mods())) {
                comboKey_ = std::move(key);
                log("shortcut on (" + combo.display() + ", registered)");
            } else {
                store_->setShortcutTaken(true);
                log("shortcut " + combo.display() + " could not be registered");
            }
            return;
        }
    }
}

void AppShell::showSettings() { surfaces_->showSettings(); }

void AppShell::showLog() { surfaces_->showLog(); }

void AppShell::refreshPermissions() { actions_->refreshPermissions(); }

void AppShell::showPopoverFromMicrophone(const QRect& anchor) { surfaces_->microphoneContextMenu(anchor); }

void AppShell::presentPopover() {
    std::optional<QRect> microphone;
    if (micSurfaces_ && micSurfaces_->mic().panel().isVisible()) {
        microphone = micSurfaces_->mic().panel().geometry();
    }
    surfaces_->presentPopover(microphone);
}

std::optional<QRect> AppShell::trayIconFrame(quintptr nativeWindow) {
    const auto frame = X11WindowPlace::onRoot(nativeWindow);
    if (!frame) {
        return std::nullopt;
    }
    return QRect(frame->x, frame->y, frame->width, frame->height);
}

bool AppShell::trayAvailable() const { return surfaces_ && surfaces_->tray().available(); }

void AppShell::setUpTap(HotkeyMode mode) {
    std::weak_ptr<bool> alive = alive_;
    hotkeys_ = std::make_unique<HoldShortcutListener>(
        MicControl::phase1Hotkeys(mode), mainLoop_->executor(),
        [this, alive](HotkeyAction action) {
            if (auto still = alive.lock(); still && *still) {
                model_->shortcut(action);
            }
        },
        ledger_);
    const std::string label = mode == HotkeyMode::fn ? "Fn" : "Ctrl+Alt";
    if (auto started = hotkeys_->start()) {
        log("shortcuts on (" + label + ")");
        return;
    } else {
        log("shortcuts off: " + started.error());
    }
    // The key listener retries every 5 s (a display that comes back, a server that lets it listen); the
    // on-screen microphone works meanwhile.
    hotkeyRetry_ = std::make_unique<QTimer>();
    hotkeyRetry_->setInterval(5000);
    QObject::connect(hotkeyRetry_.get(), &QTimer::timeout, [this] {
        if (hotkeys_ && hotkeys_->start()) {
            log("shortcuts on");
            hotkeyRetry_.release()->deleteLater();
        }
    });
    hotkeyRetry_->start();
}

// Tap or hold is judged by the key events' own times: the press's start of a take can keep this thread busy past
// the hold limit on a loaded machine, and the release handled then was still a tap.
void AppShell::comboEdge(RegisteredHotkey::Edge edge, std::uint64_t atMs) {
    std::optional<HotkeyAction> action;
    if (edge == RegisteredHotkey::Edge::pressed) {
        action = comboPress_.pressed(atMs, model_->capturing());
    } else {
        action = comboPress_.released(atMs);
    }
    if (action) {
        model_->shortcut(*action);
    }
}

}  // namespace veska
