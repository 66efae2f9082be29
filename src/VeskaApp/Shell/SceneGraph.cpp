#include "VeskaApp/Shell/SceneGraph.h"

#include <QQuickWindow>
#include <QSGRendererInterface>

namespace veska {

void useProgramSceneGraph() {
    if (!qEnvironmentVariableIsSet("QT_QUICK_BACKEND")) {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    }
    // A frame the views ask for is drawn in the next turn of the event loop, not after the platform's default
    // 5 ms wait for more requests: that wait is a sleep and a wake-up of its own on every frame of the
    // microphone's pulse, and the views ask for one frame at a time anyway.
    if (!qEnvironmentVariableIsSet("QT_QPA_UPDATE_IDLE_TIME")) {
        qputenv("QT_QPA_UPDATE_IDLE_TIME", "0");
    }
    // The views' windows are small, and X11's shared-memory images cost more than they save on them: before
    // drawing into a segment the X server may still read, Qt waits for a round trip, so each frame of the pulse
    // blocked the GUI thread once and woke Qt's X reader thread once. A frame of the microphone sent in the
    // request itself is a few kilobytes.
    if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM")) {
        qputenv("QT_XCB_NO_MITSHM", "1");
    }
}

}  // namespace veska
