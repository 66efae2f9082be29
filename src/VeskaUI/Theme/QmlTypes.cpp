/*
 * Makes the interface's C++ items and singletons known to the QML type system. It has to run
 * before a scene that imports the module is loaded.
 */
#include "VeskaUI/Theme/QmlTypes.h"

#include <QQmlEngine>

#include "VeskaUI/Bubble/BodyTextItem.h"
#include "VeskaUI/Bubble/BubbleMetricsObject.h"
#include "VeskaUI/Bubble/BubbleStore.h"
#include "VeskaUI/Bubble/ShadowItem.h"
#include "VeskaUI/Theme/Theme.h"

namespace veska {

void registerVeskaQmlTypes() {
    // A local static is initialised once, on the first call, so later calls skip the
    // registrations.
    static const bool registered = [] {
        const char* uri = "Veska.Ui";
        qmlRegisterType<BodyTextItem>(uri, 1, 0, "BodyText");
        qmlRegisterType<ShadowItem>(uri, 1, 0, "SoftShadow");
        qmlRegisterUncreatableType<BubbleStore>(uri, 1, 0, "BubbleStore", QStringLiteral("made by the shell"));
        // The factory runs when an engine first needs the singleton, and that engine then owns the
        // object, so nothing here deletes it.
        qmlRegisterSingletonType<Theme>(uri, 1, 0, "Theme",
                                        [](QQmlEngine*, QJSEngine*) -> QObject* { return new Theme; });
        qmlRegisterSingletonType<BubbleMetricsObject>(
            uri, 1, 0, "BubbleMetrics", [](QQmlEngine*, QJSEngine*) -> QObject* { return new BubbleMetricsObject; });
        return true;
    }();
    (void)registered;
}

}  // namespace veska
