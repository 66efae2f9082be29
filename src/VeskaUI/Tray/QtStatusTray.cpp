/*
 * Wraps one toolkit tray icon: its activations become onClick calls, and the image and label pass
 * to it as icon and tool tip. Being shown combines the icon's own visible flag with a fresh check
 * for a tray host. The position comes from the locator when it knows the icon's window, otherwise
 * from the toolkit.
 */
#include "VeskaUI/Tray/QtStatusTray.h"

#include <QApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QPixmap>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QWidget>

namespace veska {

QtStatusTray::QtStatusTray(WindowLocator locate)
    : icon_(std::make_unique<QSystemTrayIcon>()), locate_(std::move(locate)) {
    // The lambda reads onClick at each activation, so the handler may be set or replaced after
    // construction.
    QObject::connect(icon_.get(), &QSystemTrayIcon::activated, icon_.get(),
                     [this](QSystemTrayIcon::ActivationReason reason) {
                         // A double click arrives after its first click: acting twice would close what it opened.
                         if (reason == QSystemTrayIcon::DoubleClick) {
                             return;
                         }
                         if (onClick) {
                             onClick();
                         }
                     });
}

// Defined here because deleting the icon through unique_ptr needs the complete type, which the
// header only forward-declares.
QtStatusTray::~QtStatusTray() = default;

bool QtStatusTray::hostRuns() { return QSystemTrayIcon::isSystemTrayAvailable(); }

bool QtStatusTray::available() const { return hostRuns(); }

void QtStatusTray::show(const QImage& icon, const QString& label) {
    setIcon(icon);
    icon_->setToolTip(label);
    icon_->show();
}

void QtStatusTray::setIcon(const QImage& icon) { icon_->setIcon(QIcon(QPixmap::fromImage(icon))); }

bool QtStatusTray::shown() const { return icon_->isVisible() && hostRuns(); }

QRect QtStatusTray::geometry() const {
    if (locate_ && icon_->isVisible()) {
        // The embedded icon is the toolkit's own top-level widget of that class; the toolkit offers no other
        // way to its window.
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (qstrcmp(widget->metaObject()->className(), "QSystemTrayIconSys") != 0 || !widget->isVisible()) {
                continue;
            }
            if (const std::optional<QRect> frame = locate_(static_cast<quintptr>(widget->winId()))) {
                // Converts device pixels to device-independent ones: at ratio 2, x 3000 and width
                // 48 become 1500 and 24. A ratio that is not positive counts as 1, which avoids
                // dividing by zero.
                const qreal ratio = widget->devicePixelRatioF() > 0 ? widget->devicePixelRatioF() : 1.0;
                return QRect(QPoint(qRound(frame->x() / ratio), qRound(frame->y() / ratio)),
                             QSize(qRound(frame->width() / ratio), qRound(frame->height() / ratio)));
            }
        }
    }
    return icon_->geometry();
}

}  // namespace veska
