/*
 * Makes the microphone's C++ items available to QML and installs its accessibility support, both
 * inside the initialiser of a static local, which runs on the first call and is skipped
 * afterwards.
 */
#include "VeskaUI/MicPanel/MicQmlTypes.h"

#include <QQmlEngine>

#include "VeskaUI/MicPanel/MicAccessible.h"
#include "VeskaUI/MicPanel/MicGlyphItem.h"
#include "VeskaUI/MicPanel/MicRingItem.h"
#include "VeskaUI/MicPanel/MicView.h"

namespace veska {

void registerMicQmlTypes() {
    static const bool registered = [] {
        const char* uri = "Veska.Ui";
        qmlRegisterType<MicView>(uri, 1, 0, "MicViewBase");
        qmlRegisterType<MicGlyphItem>(uri, 1, 0, "MicGlyph");
        qmlRegisterType<MicRingItem>(uri, 1, 0, "MicRing");
        MicAccessible::install();
        return true;
    }();
    (void)registered;
}

}  // namespace veska
