#pragma once

#include <QMetaObject>
#include <QRect>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "VeskaCore/Model/ApiInfo.h"
#include "VeskaCore/Transport/VeskaClock.h"
#include "VeskaUI/Popover/PopoverModel.h"
#include "VeskaUI/Tray/StatusTray.h"

class QQmlEngine;

namespace veska {

class AppStore;
class BubbleStore;
class LogWindow;
class PopoverWindow;
class SettingsWindow;

// The shell's windows: the tray icon with its popover, the settings window and the dictation-log window.
//
// The tray icon shows the menu-bar artwork (with the outdated mark while the store holds an outdated-API
// notice) and the accessible label "Veska"; a click toggles the popover under the icon. Where the desktop has
// no tray host, the icon never shows and the popover opens from the on-screen microphone's menu instead
// (showPopoverAt with the microphone's frame), so Settings, the log and Quit stay reachable.
//
// The popover is made with the tray; each window on its first show, then kept: closing hides it, the next show
// brings the same window back where it was.
//
// Thread: GUI thread. The engine, the stores and the clock must outlive the surfaces; the hooks run on the GUI
// thread and may be empty.
class ShellSurfaces {
public:
    struct Hooks {
        // Before the settings window shows, so it opens with current grants.
        std::function<void()> refreshPermissions;
        // The settings window became the active window.
        std::function<void()> settingsBecameActive;
        // Each outdated-API notice the store publishes (the update alert decides whether to show).
        std::function<void(const ApiInfo&)> outdated;
        // Whether windows can be translucent (a compositor runs), asked once when the popover is made: its
        // shadow is then a translucent window; otherwise, or when empty, it falls on a picture of the screen.
        std::function<bool()> translucentWindows;
    };

    // `clock` times the guard against the click that closed the popover reopening it.
    ShellSurfaces(QQmlEngine& engine, AppStore& store, BubbleStore& bubble, const VeskaClock& clock,
                  std::unique_ptr<StatusTray> tray, Hooks hooks,
                  PopoverModel::UrlOpener openUrl = PopoverModel::desktopOpener());
    ~ShellSurfaces();
    ShellSurfaces(const ShellSurfaces&) = delete;
    ShellSurfaces& operator=(const ShellSurfaces&) = delete;

    // Puts the tray icon up (when a host runs), follows the store's outdated notice and makes the popover.
    void setUpStatusItem();
    // The tray icon's click: closes an open popover, else opens it under the icon.
    void togglePopover();
    // Opens the popover beside `anchor` (global device-independent pixels).
    void showPopoverAt(const QRect& anchor);
    // The on-screen microphone's context menu, `anchor` its window: the popover beside it while no tray host
    // runs; with a tray the icon holds the menu and the gesture does nothing.
    void microphoneContextMenu(const QRect& anchor);
    // The popover opened from no pointer (a second start): under the icon where the tray host tells where it
    // is, else beside `microphone`, else at the top centre of the primary screen.
    void presentPopover(const std::optional<QRect>& microphone);
    void showSettings();
    void showLog();

    bool trayShown() const { return tray_->shown(); }
    StatusTray& tray() { return *tray_; }
    PopoverWindow* popover() { return popover_.get(); }
    SettingsWindow* settingsWindow() { return settings_.get(); }
    LogWindow* logWindow() { return log_.get(); }

private:
    void applyIcon();

    QQmlEngine& engine_;
    AppStore& store_;
    BubbleStore& bubble_;
    const VeskaClock& clock_;
    std::unique_ptr<StatusTray> tray_;
    Hooks hooks_;
    PopoverModel::UrlOpener openUrl_;
    std::unique_ptr<PopoverWindow> popover_;
    std::unique_ptr<SettingsWindow> settings_;
    std::unique_ptr<LogWindow> log_;
    // When the popover last went away on its own (it lost activation): the click on the icon that took the
    // activation must not bring it straight back.
    std::optional<std::uint64_t> popoverHiddenAtNs_;
    QMetaObject::Connection outdatedConnection_;
};

}  // namespace veska
