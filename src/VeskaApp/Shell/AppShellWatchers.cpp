// The shell's launch block for the service watch, the trust relaunch, the permission reset and the export, and the
// actions that reach them. Kept apart from AppShell.cpp so each can change without the other.

#include <QCoreApplication>
#include <QDesktopServices>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>

#include <algorithm>
#include <variant>

#include <asio/post.hpp>

#include "VeskaApp/Coordinator/AppModel.h"
#include "VeskaApp/Shell/AppShell.h"
#include "VeskaApp/Storage/DataExport.h"
#include "VeskaApp/Watchers/ApiWatch.h"
#include "VeskaApp/Watchers/PermissionResetRunner.h"
#include "VeskaApp/Watchers/TrustRelaunchWatcher.h"
#include "VeskaCore/Model/ApiCompat.h"
#include "VeskaCore/Retention/FileManagerRecordingStore.h"
#include "VeskaLinux/Input/X11PasteKeystroke.h"
#include "VeskaLinux/Process/ProcessRelaunchSpawner.h"
#include "VeskaLinux/System/LogindWakeNotifier.h"
#include "VeskaLinux/System/QtNetworkPathMonitor.h"
#include "VeskaLinux/Trust/A11yBusTrustProbe.h"
#include "VeskaUI/AppStore/AppStore.h"
#include "VeskaUI/Runtime/QtMainLoop.h"
#include "VeskaUiModel/ServerChoice/ServerChoice.h"
#include "VeskaUiModel/Text/UiString.h"

namespace veska {

namespace shell_watchers_detail {

// Settings opened by themselves because a permission was missing; a successful reset lets that happen again.
constexpr char kOpenedSettingsForPermissions[] = "veska.openedSettingsForPermissions";

QString uiText(UiString string) { return QString::fromStdString(UiStrings::text(string)); }

// The update alert: not modal, so the event loop (and the bubble) keep running while it shows.
void showUpdateAlert(const ApiInfo& info) {
    auto* box = new QMessageBox();
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setTextFormat(Qt::PlainText);
    box->setText(uiText(UiString::updateNeeded));
    if (info.message() && !info.message()->empty()) {
        box->setInformativeText(QString::fromStdString(*info.message()));
    }
    QPushButton* update = box->addButton(uiText(UiString::getUpdate), QMessageBox::AcceptRole);
    // With one button Qt makes it the escape button too, so Escape would open the page: Escape and the
    // window's close button pick this one, which only closes.
    QPushButton* close = box->addButton(uiText(UiString::close), QMessageBox::RejectRole);
    box->setDefaultButton(update);
    box->setEscapeButton(close);
    const std::string target = info.updateURL().value_or(ApiCompat::defaultUpdateURL());
    QObject::connect(update, &QPushButton::clicked, [target] {
        const QUrl url(QString::fromStdString(target), QUrl::StrictMode);
        if (url.isValid() && !url.scheme().isEmpty()) {
            QDesktopServices::openUrl(url);
        }
    });
    box->open();
    box->raise();
    box->activateWindow();
}

bool takeIsIdle(const TakeState& state) {
    const auto& value = state.value();
    return std::holds_alternative<TakeState::Idle>(value) || std::holds_alternative<TakeState::Done>(value) ||
           std::holds_alternative<TakeState::Failed>(value);
}

}  // namespace shell_watchers_detail

void AppShell::launchWatchers() {
    using namespace shell_watchers_detail;
    const asio::any_io_executor main = mainLoop_->executor();
    const auto logLine = [this](const std::string& line) { log(line); };

    // Trust relaunch: armed while accessibility is off; the relaunched process opens the settings once.
    const bool relaunched = std::find(arguments_.begin(), arguments_.end(), std::string(TrustRelaunch::argument)) !=
                            arguments_.end();
    auto probe = std::make_unique<A11yBusTrustProbe>([this] { return keystroke_->canPost(); });
    // Each refresh of the published grants (the settings opening or becoming active) checks at once, as the
    // poll would 2 s later.
    QObject::connect(store_.get(), &AppStore::grantedChanged, probe.get(), [this] {
        if (trustWatcher_) {
            trustWatcher_->relaunchIfTrustArrived();
        }
    });
    trustProbe_ = std::move(probe);
    relaunchSpawner_ = std::make_unique<ProcessRelaunchSpawner>(arguments_.empty() ? "veska" : arguments_.front());
    TrustRelaunchWatcher::Hooks hooks{logLine, [this] { return takeIsIdle(model_->takeState()); },
                                      [this] { return model_->bubble().state() == BubbleState::hidden(); },
                                      [] { QCoreApplication::quit(); }};
    trustWatcher_ = std::make_unique<TrustRelaunchWatcher>(
        *trustProbe_, *relaunchSpawner_, std::move(hooks),
        testing() ? TrustRelaunchWatcher::Run::test : TrustRelaunchWatcher::Run::normal,
        relaunched ? TrustRelaunchWatcher::Process::relaunched : TrustRelaunchWatcher::Process::first);
    trustWatcher_->watchForTrust();
    if (relaunched && !testing()) {
        // After the launch, so the settings action is wired whichever block wires it.
        std::weak_ptr<bool> alive = alive_;
        asio::post(main, [this, alive] {
            if (auto still = alive.lock(); still && *still) {
                store_->actions.openSettings();
            }
        });
    }

    // The service's API: languages and the outdated verdict.
    networkMonitor_ = std::make_unique<QtNetworkPathMonitor>();
    wakeNotifier_ = std::make_unique<LogindWakeNotifier>();
    apiWatch_ = std::make_unique<ApiWatch>(*store_, logLine, main, *clock_, ServerChoice::override(env_),
                                           testing() ? ApiWatch::Alerts::never : ApiWatch::Alerts::shown,
                                           &showUpdateAlert);
    model_->checkApiAtTakeStart = [this] { apiWatch_->checkAtTakeStart(); };
    apiWatch_->start(*networkMonitor_, *wakeNotifier_);

    // Export and permission reset.
    const asio::any_io_executor io = io_.get_executor();
    dataExport_ = std::make_unique<DataExport>(
        *store_, main,
        [io]() -> std::unique_ptr<RecordingStore> {
            if (auto directory = FileManagerRecordingStore::defaultDirectoryURL()) {
                return std::make_unique<FileManagerRecordingStore>(*directory, io);
            }
            return nullptr;
        },
        logLine);
    // This desktop keeps no per-program permission records, so the program has no identifier to reset them by.
    resetRunner_ = std::make_unique<PermissionResetRunner>(main, PermissionResetRunner::Tool{});

    store_->actions.exportData = [this] { dataExport_->exportData(); };
    store_->actions.loadLanguages = [this] {
        if (store_->serverLanguages().empty()) {
            apiWatch_->checkNow();
        }
    };
    store_->actions.resetPermissions = [this] { resetPermissions(); };
}

void AppShell::resetPermissions() {
    if (!resetRunner_->available()) {
        log("permission reset: unavailable (this desktop keeps no permission records to reset)");
        showResetFailed();
        return;
    }
    std::weak_ptr<bool> alive = alive_;
    const auto logLine = [this, alive](const std::string& line) {
        if (auto still = alive.lock(); still && *still) {
            log(line);
        }
    };
    resetRunner_->run(logLine, [this, alive](PermissionReset::Outcome outcome) {
        if (auto still = alive.lock(); !still || !*still) {
            return;
        }
        if (outcome == PermissionReset::Outcome::done) {
            const KeyValueChange forget{shell_watchers_detail::kOpenedSettingsForPermissions, std::nullopt};
            (void)defaults_->apply(std::span<const KeyValueChange>(&forget, 1));
            QCoreApplication::quit();
            return;
        }
        log("permission reset: " + std::string(PermissionReset::rawValue(outcome)));
        showResetFailed();
    });
}

void AppShell::showResetFailed() {
    // The desktop has no settings pages to send the user to, so the alert only explains.
    auto* box = new QMessageBox();
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setTextFormat(Qt::PlainText);
    box->setText(shell_watchers_detail::uiText(UiString::resetPermissionsFailed));
    box->addButton(shell_watchers_detail::uiText(UiString::close), QMessageBox::RejectRole);
    box->open();
    box->raise();
    box->activateWindow();
}

}  // namespace veska
