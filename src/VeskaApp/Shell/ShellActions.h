#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include <asio/any_io_executor.hpp>

#include "VeskaCore/Runtime/Awaitable.h"
#include "VeskaUiModel/Settings/Permission.h"

namespace veska {

class AppStore;
class KeyValueStore;
class LoginItem;
class PermissionAccess;
class TextClipboard;

// The shell's answers to the views' action callbacks, the permission checks it publishes to the store, the
// one-time opening of Settings when a needed permission is missing, the one-time permission prompt, and start
// at sign-in.
//
// wire() installs the handlers for opening Settings and the log, quitting, a permission row, refreshing the
// grants, deleting the recordings, start at sign-in, pausing the shortcut and copying the diagnostic log; the
// store's other callbacks are left as they are.
//
// Pausing the shortcut (while the settings record a new combination) unregisters the hot key and keeps it
// unregistered until the pause ends: shortcutPaused() tells the shell not to register one, and not to reinstall
// it when the recorded combination changes the settings. The end of the pause installs the shortcut of the
// settings as they are then.
//
// Thread: GUI thread; every hook runs there. The store, the platform services and the defaults must outlive
// this object; the hooks may be empty (then that step does nothing). The deletion of recordings runs as a task
// on `main` that holds this object's liveness, not the object: a result that arrives after it is gone is
// dropped.
class ShellActions {
public:
    struct Hooks {
        std::function<void(const std::string&)> log;
        std::function<void()> showSettings;
        std::function<void()> showLog;
        std::function<void()> quit;
        // The diagnostic log's text for the clipboard.
        std::function<std::string()> logContents;
        // The pause: unregister the registered combination (the object stays, a key listener keeps running).
        std::function<void()> unregisterHotkey;
        // The pause ended: install the shortcut of the current settings.
        std::function<void()> setUpHotkeys;
        // The user's agreement to turn the session's accessibility bus on.
        std::function<bool()> confirmAccessibility;
        // After the grants were published (the trust watcher looks at them).
        std::function<void()> grantsPublished;
        // Deletes every recording; the number deleted.
        std::function<Awaitable<std::size_t>()> deleteRecordings;
    };

    // The standard defaults' key: Settings was opened once because a permission was missing.
    static constexpr const char* openedSettingsKey = "veska.openedSettingsForPermissions";

    // Whether the launch brings the sign-in entry in line with the setting: a test run leaves the user's entry
    // alone.
    enum class LoginItemAtLaunch : std::uint8_t { reconciled, leftAlone };

    ShellActions(AppStore& store, PermissionAccess& permissions, LoginItem& loginItem, KeyValueStore& standardDefaults,
                 TextClipboard& clipboard, asio::any_io_executor main, LoginItemAtLaunch loginItemAtLaunch,
                 Hooks hooks);
    ~ShellActions();
    ShellActions(const ShellActions&) = delete;
    ShellActions& operator=(const ShellActions&) = delete;

    void wire();
    // Samples the three grants, publishes them (always all three), then tells grantsPublished.
    void refreshPermissions();
    // At launch, when the entry is reconciled and start at sign-in is on: registers the entry when it is missing and
    // turns the setting off when the desktop wants the user's approval first.
    void reconcileStartAtLogin();
    // Outside test runs, once per installation: the first launch that finds a needed permission missing asks for
    // what it can and opens Settings.
    void openSettingsOnceIfSomethingIsMissing();

    // The permission prompt: asks for the permission when it is missing and was not asked for in this process.
    // True when it asked. The microphone is never asked for here (the sound server grants or it does not).
    bool requestOnce(Permission permission);
    const std::set<Permission>& asked() const { return asked_; }
    // After a successful permission reset: every permission may be asked for again.
    void forgetAsked() { asked_.clear(); }

    bool shortcutPaused() const { return paused_; }

private:
    void log(const std::string& line) const;
    void openPermission(Permission permission);
    void setStartAtLogin(bool on);
    void pauseShortcut(bool paused);
    void deleteAllRecordings();
    void copyLog();

    AppStore& store_;
    PermissionAccess& permissions_;
    LoginItem& loginItem_;
    KeyValueStore& defaults_;
    TextClipboard& clipboard_;
    asio::any_io_executor main_;
    LoginItemAtLaunch loginItemAtLaunch_;
    Hooks hooks_;
    std::set<Permission> asked_;
    bool paused_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace veska
