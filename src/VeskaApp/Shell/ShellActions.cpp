/*
 * Answers the views' actions by calling platform services and the shell's hooks, and looks after
 * permissions and the sign-in entry at launch. Grants travel one way: refreshPermissions() samples
 * them and publishes them to the store, and the launch check reads them back from there.
 * requestOnce() serves both that check and the permission rows, with asked_ limiting how often it
 * prompts. The handlers exist only after wire() has run.
 */
#include "VeskaApp/Shell/ShellActions.h"

#include <map>
#include <string>

#include <asio/awaitable.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

#include "VeskaCore/Runtime/Task.h"
#include "VeskaUI/AppStore/AppStore.h"
#include "VeskaUI/AppStore/TextClipboard.h"
#include "VeskaUiModel/Defaults/KeyValueStore.h"
#include "VeskaUiModel/Platform/LoginItem.h"
#include "VeskaUiModel/Platform/PermissionAccess.h"

namespace veska {

namespace shell_actions_detail {

std::string statusNumber(LoginItemStatus status) { return std::to_string(static_cast<int>(status)); }

// The answer goes into Permissions::needed(), so the launch check can tell these two held-key
// shortcuts from the other kinds.
bool shortcutReadsKeyboard(ShortcutKind kind) {
    return kind == ShortcutKind::holdFn || kind == ShortcutKind::holdCtrlOpt;
}

// Deletes on `main`, one turn after the action: a storage change that asked for the deletion saves its new
// option in the same turn, and the running take must be given that option's retention, not the old one.
Awaitable<void> deleteRecordingsTask(asio::any_io_executor main, std::function<Awaitable<std::size_t>()> deletion,
                                     std::function<void(const std::string&)> log, std::weak_ptr<bool> alive) {
    co_await asio::post(main, asio::use_awaitable);
    std::size_t deleted = 0;
    if (deletion) {
        // A deletion that throws a standard exception is reported as 0 deleted, the same line as
        // when the hook is empty.
        try {
            deleted = co_await deletion();
        } catch (const std::exception&) {
            deleted = 0;
        }
    }
    // The task owns copies of the hooks but only a weak hold on the flag. Once ShellActions is
    // destroyed the lock fails or the flag reads false, and the line is dropped.
    if (auto still = alive.lock(); still && *still && log) {
        log("deleted " + std::to_string(deleted) + " recordings");
    }
}

}  // namespace shell_actions_detail

ShellActions::ShellActions(AppStore& store, PermissionAccess& permissions, LoginItem& loginItem,
                           KeyValueStore& standardDefaults, TextClipboard& clipboard, asio::any_io_executor main,
                           LoginItemAtLaunch loginItemAtLaunch, Hooks hooks)
    : store_(store),
      permissions_(permissions),
      loginItem_(loginItem),
      defaults_(standardDefaults),
      clipboard_(clipboard),
      main_(std::move(main)),
      loginItemAtLaunch_(loginItemAtLaunch),
      hooks_(std::move(hooks)) {}

ShellActions::~ShellActions() { *alive_ = false; }

void ShellActions::log(const std::string& line) const {
    if (hooks_.log) {
        hooks_.log(line);
    }
}

// Each assignment replaces the handler the store held, so calling this again leaves a single set
// of handlers in place.
void ShellActions::wire() {
    // The handlers capture this object; the store's callbacks must not outlive it (the shell owns both and
    // drops the store's record first).
    AppActions& actions = store_.actions;
    actions.openSettings = [this] {
        if (hooks_.showSettings) {
            hooks_.showSettings();
        }
    };
    actions.openLog = [this] {
        if (hooks_.showLog) {
            hooks_.showLog();
        }
    };
    actions.quit = [this] {
        if (hooks_.quit) {
            hooks_.quit();
        }
    };
    actions.openPermission = [this](Permission permission) { openPermission(permission); };
    actions.refreshPermissions = [this] { refreshPermissions(); };
    actions.deleteAllRecordings = [this] { deleteAllRecordings(); };
    actions.setStartAtLogin = [this](bool on) { setStartAtLogin(on); };
    actions.pauseShortcut = [this](bool paused) { pauseShortcut(paused); };
    actions.copyLog = [this] { copyLog(); };
}

void ShellActions::refreshPermissions() {
    store_.setGranted({{Permission::microphone, permissions_.microphoneAnswers()},
                       {Permission::accessibility, permissions_.accessibilityEnabled()},
                       {Permission::inputMonitoring, permissions_.inputMonitoringAvailable()}});
    std::map<Permission, std::string> ungrantable;
    for (const Permission permission : Permissions::allCases) {
        // Only permissions with a reason enter the map, so a missing key means nothing is known to
        // prevent the grant. The map is rebuilt from empty on each call, so a reason that no
        // longer holds is not carried over.
        if (auto why = permissions_.whyUngrantable(permission)) {
            ungrantable.emplace(permission, std::move(*why));
        }
    }
    store_.setUngrantable(std::move(ungrantable));
    // Comes after both setters, so a listener that reads the store sees the grants and the reasons
    // of the same sampling.
    if (hooks_.grantsPublished) {
        hooks_.grantsPublished();
    }
}

bool ShellActions::requestOnce(Permission permission) {
    if (asked_.count(permission) > 0 || permission == Permission::microphone) {
        return false;
    }
    if (permission == Permission::accessibility) {
        // A consent that cannot work is not asked for: the row already says why.
        if (permissions_.whyUngrantable(permission)) {
            return false;
        }
        const bool enabled = permissions_.accessibilityEnabled();
        // Both halves are needed for accessibility to count as present: the bus turned on and a
        // way to synthesise input. With the bus on but no synthetic input the code goes on, marks
        // the permission as asked and returns true without showing a prompt.
        if (enabled && permissions_.syntheticInputAvailable()) {
            return false;
        }
        // Marked before the user answers, so a refusal or an empty confirmation hook uses up the
        // prompt as well. The return value below is true in those cases too: it tells that the
        // turn was taken, not that anything was granted.
        asked_.insert(permission);
        // Synthesised input cannot be granted on a desktop that lacks it; only the bus can be turned on.
        if (!enabled && hooks_.confirmAccessibility && hooks_.confirmAccessibility()) {
            if (auto turnedOn = permissions_.enableAccessibility()) {
                log("accessibility turned on");
            } else {
                log("accessibility could not be turned on: " + turnedOn.error());
            }
        }
        return true;
    }
    if (permissions_.inputMonitoringAvailable()) {
        return false;
    }
    // There is no consent to show for input monitoring, so asking amounts to this one log line,
    // not repeated until forgetAsked() clears the mark.
    asked_.insert(permission);
    log("input monitoring is unavailable on this desktop");
    return true;
}

void ShellActions::openPermission(Permission permission) {
    // The row's button is the user asking: it runs the consent each time it is pressed. Only the prompts the
    // program makes by itself are limited to one a process.
    if (permission == Permission::accessibility) {
        // Only the accessibility mark is lifted. For input monitoring it stays, so pressing that
        // row repeatedly logs the line once.
        asked_.erase(permission);
    }
    requestOnce(permission);
    // This desktop has no settings page for any of them to open; the row shows the outcome instead.
    refreshPermissions();
}

void ShellActions::setStartAtLogin(bool on) {
    auto changed = on ? loginItem_.registerItem() : loginItem_.unregisterItem();
    if (!changed) {
        log("start at sign-in: " + changed.error());
    }
}

void ShellActions::reconcileStartAtLogin() {
    // Returns before the login item is queried, so neither a launch that leaves the entry alone
    // nor a setting that is off touches the desktop's entry.
    if (loginItemAtLaunch_ == LoginItemAtLaunch::leftAlone || !store_.settings().startAtLogin) {
        return;
    }
    const LoginItemStatus status = loginItem_.status();
    log("start at sign-in: status " + shell_actions_detail::statusNumber(status));
    switch (status) {
        case LoginItemStatus::enabled:
            return;
        case LoginItemStatus::requiresApproval:
            // An entry still waiting for approval is treated as off, so the setting shows what
            // will really happen at sign-in.
            store_.updateSettings([](AppSettings& settings) { settings.startAtLogin = false; });
            return;
        case LoginItemStatus::notRegistered:
        case LoginItemStatus::notFound:
            if (loginItem_.registerItem()) {
                // The status is read again after registering, so the log shows what the
                // registration led to and not the value from before.
                log("start at sign-in: registered, status " + shell_actions_detail::statusNumber(loginItem_.status()));
            } else {
                log("start at sign-in: register failed");
            }
            return;
    }
}

void ShellActions::openSettingsOnceIfSomethingIsMissing() {
    if (defaults_.boolean(openedSettingsKey).value_or(false)) {
        return;
    }
    // The check below reads the grants from the store, so they must be sampled first; otherwise it
    // would judge whatever was published last.
    refreshPermissions();
    const AppSettings& settings = store_.settings();
    // What is needed depends on the settings: whether text goes into the focused field or stays in
    // the bubble, and whether the shortcut reads the keyboard.
    const auto needed =
        Permissions::needed(settings.insertIntoFocusedField ? UiPhase::finalIntoField : UiPhase::finalInBubble,
                            shell_actions_detail::shortcutReadsKeyboard(settings.shortcut));
    std::vector<Permission> missing;
    for (const Permission permission : needed) {
        const auto found = store_.granted().find(permission);
        // A permission the store has no entry for counts as missing, like one that is refused.
        if (found == store_.granted().end() || !found->second) {
            missing.push_back(permission);
        }
    }
    // The key is not written on this path, so a later launch that does find something missing
    // still opens Settings.
    if (missing.empty()) {
        return;
    }
    std::string names;
    for (const Permission permission : missing) {
        names += (names.empty() ? "" : ", ") + std::string(Permissions::title(permission));
    }
    log("permissions missing: " + names);
    // Remembered before any prompt appears. A failed save is only logged: this launch goes on, and
    // the next one runs the check again.
    if (auto saved = defaults_.setBoolean(openedSettingsKey, true); !saved) {
        log("settings: cannot remember the permission check: " + saved.error().message);
    }
    // requestOnce() skips what it cannot ask for. If only the microphone is missing, no prompt
    // appears but Settings still opens.
    for (const Permission permission : missing) {
        requestOnce(permission);
    }
    if (hooks_.showSettings) {
        hooks_.showSettings();
    }
}

void ShellActions::pauseShortcut(bool paused) {
    // Set before either hook runs, because shortcutPaused() is what tells the shell whether it may
    // register. With the old value still in place, setUpHotkeys would find the shortcut paused.
    paused_ = paused;
    if (paused) {
        if (hooks_.unregisterHotkey) {
            hooks_.unregisterHotkey();
        }
    } else if (hooks_.setUpHotkeys) {
        hooks_.setUpHotkeys();
    }
}

void ShellActions::deleteAllRecordings() {
    Task::spawn(main_, shell_actions_detail::deleteRecordingsTask(main_, hooks_.deleteRecordings, hooks_.log, alive_));
}

// With an empty hook the clipboard is still written, with empty text.
void ShellActions::copyLog() { clipboard_.writePlainText(hooks_.logContents ? hooks_.logContents() : std::string()); }

}  // namespace veska
