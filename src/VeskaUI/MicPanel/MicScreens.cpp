/*
 * Takes a snapshot of the desktop's screens and adds a display id to each, pairing the areas with
 * the toolkit's screens by index, which relies on both lists having the same order.
 */
#include <QGuiApplication>
#include <QScreen>

#include "VeskaUI/MicPanel/MicPlacement.h"
#include "VeskaUI/Panel/DesktopScreens.h"

namespace veska {

MicScreens MicScreens::current() {
    const DesktopScreens desktop = DesktopScreens::current();
    MicScreens result;
    result.mainScreen = desktop.mainScreen;
    result.flip = desktop.flip;
    const auto screens = QGuiApplication::screens();
    for (std::size_t i = 0; i < desktop.screens.size(); ++i) {
        std::optional<std::uint32_t> id;
        // An area with no toolkit screen at its index is kept, without an id.
        if (i < static_cast<std::size_t>(screens.size())) {
            const QScreen* screen = screens[static_cast<qsizetype>(i)];
            id = MicPlacement::displayId(screen->name().toStdString(), screen->serialNumber().toStdString());
        }
        result.screens.push_back(MicScreen{desktop.screens[i], id});
    }
    return result;
}

}  // namespace veska
