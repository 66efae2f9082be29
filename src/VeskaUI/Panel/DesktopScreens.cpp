/*
 * Lists the screens Qt reports, flipping each full and available rectangle from y-down to y-up.
 * The flip must be set before the loop, which uses it for both.
 */
#include "VeskaUI/Panel/DesktopScreens.h"

#include <QGuiApplication>
#include <QScreen>

namespace veska {

namespace {

UiRect yDownRect(const QRect& rect) {
    return UiRect{double(rect.x()), double(rect.y()), double(rect.width()), double(rect.height())};
}

}  // namespace

DesktopScreens DesktopScreens::current() {
    DesktopScreens desktop;
    // bottom() is y + height - 1, so a 1080-high primary at y 0 gives 1079 + 1 = 1080. Without a
    // primary, mainScreen stays empty.
    const QScreen* primary = QGuiApplication::primaryScreen();
    // y-up's origin is the primary screen's lower-left corner.
    desktop.flip.primaryHeight = primary != nullptr ? double(primary->geometry().bottom() + 1) : 0.0;
    const auto screens = QGuiApplication::screens();
    for (qsizetype i = 0; i < screens.size(); ++i) {
        const QScreen* screen = screens[i];
        desktop.screens.push_back(ScreenArea{desktop.flip.toYUp(yDownRect(screen->geometry())),
                                             desktop.flip.toYUp(yDownRect(screen->availableGeometry()))});
        if (screen == primary) {
            desktop.mainScreen = static_cast<std::size_t>(i);
        }
    }
    return desktop;
}

}  // namespace veska
