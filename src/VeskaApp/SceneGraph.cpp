#include "SceneGraph.h"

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
}

}  // namespace veska
