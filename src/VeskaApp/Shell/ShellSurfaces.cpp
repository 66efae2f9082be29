/*
 * Puts up the tray icon and opens the popover, the settings window and the log window around it.
 * setUpStatusItem() must run first: until then there is no popover, and the methods that would
 * open one do nothing. The popover's anchor comes from the tray icon when its place is known, and
 * otherwise from the pointer, the microphone or the screen. Opening Settings or the log hides the
 * popover first.
 */
#include "VeskaApp/Shell/ShellSurfaces.h"

#include <QCursor>
#include <QGuiApplication>
#include <QObject>
#include <QScreen>

#include "VeskaUI/AppStore/AppStore.h"
#include "VeskaUI/Bubble/BubbleStore.h"
#include "VeskaUI/Popover/LogWindow.h"
#include "VeskaUI/Popover/PopoverWindow.h"
#include "VeskaUI/Settings/SettingsWindow.h"
#include "VeskaUI/Theme/InterfaceTokens.h"
#include "VeskaUI/Theme/VeskaArt.h"
#include "VeskaUiModel/Contrast/UiTokens.h"
#include "VeskaUiModel/Text/UiString.h"

namespace veska {

namespace shell_surfaces_detail {

// A click that lands this soon after the popover closed itself is the click that closed it.
constexpr std::uint64_t kReopenGuardNs = 300'000'000;

// Stands in when the artwork yields no image: a plain area of the ink colour in the usual icon
// size, so the tray still gets something to show.
QImage blankIcon() {
    QImage image(VeskaArt::defaultSize, QImage::Format_ARGB32_Premultiplied);
    image.fill(toQColor(UiTokens::ink));
    return image;
}

}  // namespace shell_surfaces_detail

// A null tray is replaced by one that reports itself unavailable, so tray_ is never null and the
// other methods use it unchecked.
ShellSurfaces::ShellSurfaces(QQmlEngine& engine, AppStore& store, BubbleStore& bubble, const VeskaClock& clock,
                             std::unique_ptr<StatusTray> tray, Hooks hooks, PopoverModel::UrlOpener openUrl)
    : engine_(engine),
      store_(store),
      bubble_(bubble),
      clock_(clock),
      tray_(tray ? std::move(tray) : std::make_unique<UnavailableStatusTray>("no tray given")),
      hooks_(std::move(hooks)),
      openUrl_(std::move(openUrl)) {}

ShellSurfaces::~ShellSurfaces() {
    // The connection's context is the store, which outlives this object, so Qt would not end it
    // here by itself. Left connected, a later notice would run a handler whose captured pointer is
    // dead. The tray's click handler captures the same pointer.
    QObject::disconnect(outdatedConnection_);
    tray_->onClick = nullptr;
}

void ShellSurfaces::applyIcon() {
    const auto& notice = store_.apiOutdated();
    std::optional<QImage> icon = notice ? VeskaArt::menuBarOutdated(toQColor(UiTokens::ink)) : VeskaArt::menuBar();
    const QImage image = icon ? *icon : shell_surfaces_detail::blankIcon();
    // Only the first display carries the title; once the icon is shown, just its image is
    // exchanged.
    if (tray_->shown()) {
        tray_->setIcon(image);
    } else {
        // Also without a host: the icon appears when a tray host starts later.
        tray_->show(image, QString::fromStdString(UiStrings::text(UiString::appTitle)));
    }
}

void ShellSurfaces::setUpStatusItem() {
    tray_->onClick = [this] { togglePopover(); };
    applyIcon();
    // The current value first (above), then every change.
    outdatedConnection_ = QObject::connect(&store_, &AppStore::apiOutdatedChanged, &store_, [this] {
        // Also runs when the notice is cleared: the icon then returns to the plain artwork, and
        // the hook is not called.
        applyIcon();
        if (const auto& notice = store_.apiOutdated(); notice && hooks_.outdated) {
            hooks_.outdated(*notice);
        }
    });
    // A notice the store already held before the connection was made causes no signal, so it is
    // handed over once here.
    if (const auto& notice = store_.apiOutdated(); notice && hooks_.outdated) {
        hooks_.outdated(*notice);
    }
    const bool translucent = hooks_.translucentWindows && hooks_.translucentWindows();
    popover_ = std::make_unique<PopoverWindow>(&engine_, store_, bubble_, openUrl_,
                                               translucent ? PopoverWindow::Frame::translucentShadow
                                                           : PopoverWindow::Frame::shadowed);
    // Fires for every way of hiding, including the hide() calls in this class, so a click that
    // closed the popover starts the guard time as well.
    QObject::connect(popover_.get(), &QWindow::visibleChanged, popover_.get(), [this](bool visible) {
        if (!visible) {
            popoverHiddenAtNs_ = clock_.nowNanoseconds();
        }
    });
}

void ShellSurfaces::togglePopover() {
    if (!popover_ || !tray_->shown()) {
        return;
    }
    if (popover_->isVisible()) {
        popover_->hide();
        return;
    }
    // Losing activation hides the popover before the click on the icon arrives here. Hidden at
    // 1.00 s and clicked at 1.05 s, the difference of 50,000,000 ns is under the guard and the
    // click is ignored; at 1.40 s it opens. A popover that was never hidden has no time stored and
    // skips the guard.
    if (popoverHiddenAtNs_ && clock_.nowNanoseconds() - *popoverHiddenAtNs_ < shell_surfaces_detail::kReopenGuardNs) {
        return;
    }
    QRect anchor = tray_->geometry();
    if (anchor.isEmpty()) {
        // A host that does not say where the icon is: under the pointer, as a menu would open.
        anchor = QRect(QCursor::pos(), QSize(1, 1));
    }
    popover_->showAt(anchor);
}

void ShellSurfaces::showPopoverAt(const QRect& anchor) {
    if (popover_) {
        popover_->showAt(anchor);
    }
}

void ShellSurfaces::microphoneContextMenu(const QRect& anchor) {
    if (!tray_->available()) {
        showPopoverAt(anchor);
    }
}

void ShellSurfaces::presentPopover(const std::optional<QRect>& microphone) {
    if (!popover_) {
        return;
    }
    QRect anchor = tray_->shown() ? tray_->geometry() : QRect();
    if (anchor.isEmpty() && microphone) {
        anchor = *microphone;
    }
    // The last resort: an available area 1920 wide at (0, 30) gives a 1 by 1 anchor at (959, 30).
    // Without any screen the anchor stays empty and is passed on as it is.
    if (anchor.isEmpty()) {
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            const QRect area = screen->availableGeometry();
            anchor = QRect(area.center().x(), area.top(), 1, 1);
        }
    }
    popover_->showAt(anchor);
}

void ShellSurfaces::showSettings() {
    if (popover_) {
        popover_->hide();
    }
    if (hooks_.refreshPermissions) {
        hooks_.refreshPermissions();
    }
    if (!settings_) {
        settings_ = std::make_unique<SettingsWindow>(&engine_, store_);
        QObject::connect(settings_.get(), &QWindow::activeChanged, settings_.get(), [this] {
            // The signal comes on gaining and on losing activation; only the gain is passed on.
            if (settings_->isActive() && hooks_.settingsBecameActive) {
                hooks_.settingsBecameActive();
            }
        });
    }
    settings_->present();
}

void ShellSurfaces::showLog() {
    if (popover_) {
        popover_->hide();
    }
    if (!log_) {
        log_ = std::make_unique<LogWindow>(&engine_, store_);
    }
    log_->present();
}

}  // namespace veska
