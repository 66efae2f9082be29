#include "SceneGraph.h"

#include <QQuickWindow>
#include <QSGRendererInterface>

namespace veska {

void useProgramSceneGraph() {
    if (!qEnvironmentVariableIsSet("QT_QUICK_BACKEND")) {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    }
}

}  // namespace veska
