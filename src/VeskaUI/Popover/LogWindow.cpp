/*
 * Builds a view on the QML log scene, handing it the model before the scene loads, and places it
 * just once, so later calls keep the user's position.
 */
#include "VeskaUI/Popover/LogWindow.h"

#include <QScreen>

#include "VeskaUI/Theme/InterfaceTokens.h"
#include "VeskaUiModel/Contrast/UiTokens.h"
#include "VeskaUiModel/Text/UiString.h"

namespace veska {

LogWindow::LogWindow(QQmlEngine* engine, AppStore& store)
    : QQuickView(engine, nullptr), log_(std::make_unique<LogListModel>(store)) {
    setTitle(QString::fromStdString(UiStrings::text(UiString::actionDictations)));
    setColor(toQColor(UiTokens::paper));
    resize(520, 480);
    setMinimumSize(QSize(460, 360));
    setResizeMode(QQuickView::SizeRootObjectToView);
    setInitialProperties({{QStringLiteral("log"), QVariant::fromValue(static_cast<QObject*>(log_.get()))}});
    setSource(QUrl(QStringLiteral("qrc:/veska/qml/DictationLogView.qml")));
}

// Unloads the scene while log_ still exists, because members are destroyed before the base view.
LogWindow::~LogWindow() { setSource(QUrl()); }

void LogWindow::present() {
    if (!placed_) {
        if (const QScreen* screen = this->screen()) {
            // A 520 × 480 window on a 1920 × 1040 area at the origin lands at 699, 279.
            setPosition(screen->availableGeometry().center() - QPoint(width() / 2, height() / 2));
        }
        placed_ = true;
    }
    show();
    raise();
    requestActivate();
}

}  // namespace veska
