#pragma once

#include <QtGlobal>

#include <functional>
#include <memory>
#include <optional>

#include "VeskaUI/Tray/StatusTray.h"

class QSystemTrayIcon;

namespace veska {

// The tray icon through the toolkit's system-tray icon (the StatusNotifierItem protocol where the session bus
// has a watcher, else the X11 tray's embedding protocol). A primary click or a middle click is a click; the
// context-menu request is one too, so the popover (which holds the menu) opens with either button.
//
// Where the icon is: a tray host that embeds the icon's window moves it on its own, and the toolkit then reports
// a stale place; `locate` (the window system's answer for a native window id, in device pixels) is asked first.
//
// Thread: GUI thread; needs the application object.
class QtStatusTray final : public StatusTray {
public:
    using WindowLocator = std::function<std::optional<QRect>(quintptr nativeWindow)>;

    explicit QtStatusTray(WindowLocator locate = {});
    ~QtStatusTray() override;

    // The desktop's tray host is there now.
    static bool hostRuns();

    bool available() const override;
    void show(const QImage& icon, const QString& label) override;
    void setIcon(const QImage& icon) override;
    bool shown() const override;
    QRect geometry() const override;

private:
    std::unique_ptr<QSystemTrayIcon> icon_;
    WindowLocator locate_;
};

}  // namespace veska
