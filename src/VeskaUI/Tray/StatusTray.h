#pragma once

#include <QImage>
#include <QRect>
#include <QString>

#include <functional>

#include "VeskaCore/Platform/Unavailable.h"

namespace veska {

// The application's icon in the desktop's notification area (the system tray).
//
// Thread: GUI thread. `onClick` runs there, from event handling, for a primary click on the icon; it may show
// windows but must not destroy the tray. Owned by the shell's surfaces.
class StatusTray {
public:
    virtual ~StatusTray() = default;

    // Whether the desktop shows tray icons at all (a tray host runs). Without one the icon never appears.
    virtual bool available() const = 0;
    // Puts the icon up with its accessible label (also its tool tip); without a host it appears once one runs.
    virtual void show(const QImage& icon, const QString& label) = 0;
    virtual void setIcon(const QImage& icon) = 0;
    // Put up and a host shows it.
    virtual bool shown() const = 0;
    // The icon's place on the screen in global device-independent pixels; empty when the host does not say.
    virtual QRect geometry() const = 0;

    std::function<void()> onClick;
};

// The form for a desktop without a tray host: never shown, never clicked.
class UnavailableStatusTray final : public StatusTray, public Unavailable {
public:
    using Unavailable::Unavailable;

    bool available() const override { return false; }
    void show(const QImage&, const QString&) override {}
    void setIcon(const QImage&) override {}
    bool shown() const override { return false; }
    QRect geometry() const override { return {}; }
};

}  // namespace veska
