/*
 * Shows the settings QML scene in a fixed-size window and passes the window's visibility on to its
 * model. The constructor builds the model, hands it to the scene, loads the scene and only then
 * starts listening for show and hide; the destructor hides, disconnects and unloads before the
 * model goes.
 */
#include "VeskaUI/Settings/SettingsWindow.h"

#include <QScreen>

#include "VeskaUI/Theme/InterfaceTokens.h"
#include "VeskaUiModel/Contrast/UiTokens.h"
#include "VeskaUiModel/Text/UiString.h"

namespace veska {

SettingsWindow::SettingsWindow(QQmlEngine* engine, AppStore& store, AppStore::Scheduler scheduler)
    : QQuickView(engine, nullptr), model_(std::make_unique<SettingsModel>(store, std::move(scheduler))) {
    setTitle(QString::fromStdString(UiStrings::text(UiString::settingsTitle)));
    setColor(toQColor(UiTokens::paper));
    const QSize size(SettingsModel::width, SettingsModel::height);
    resize(size);
    setMinimumSize(size);
    setMaximumSize(size);
    setResizeMode(QQuickView::SizeRootObjectToView);
    // Initial properties are applied while the root object is being created, so they must be set
    // before setSource() loads the scene.
    setInitialProperties({{QStringLiteral("settings"), QVariant::fromValue(static_cast<QObject*>(model_.get()))},
                          {QStringLiteral("scrolls"), true}});
    setSource(QUrl(QStringLiteral("qrc:/veska/qml/SettingsView.qml")));
    connect(this, &QWindow::visibleChanged, this, [this](bool visible) {
        if (visible) {
            model_->shown();
        } else {
            model_->hidden();
        }
    });
}

SettingsWindow::~SettingsWindow() {
    // Hidden while the model still exists (ending a recording), then the view goes before the model it reads.
    hide();
    // Members die before the base class, so a visibility signal from the base destructor would
    // otherwise run the lambda with model_ already gone.
    disconnect(this, &QWindow::visibleChanged, this, nullptr);
    setSource(QUrl());
}

void SettingsWindow::present() {
    // Centred once; afterwards the window comes back where the user left it.
    if (!placed_) {
        if (const QScreen* screen = this->screen()) {
            const QRect area = screen->availableGeometry();
            // An available area of 1920 x 1040 at the origin has its centre at (959, 519); less
            // (290, 220) that puts the window at (669, 299).
            setPosition(area.center() - QPoint(width() / 2, height() / 2));
        }
        placed_ = true;
    }
    show();
    raise();
    requestActivate();
}

}  // namespace veska
