#include "VeskaUI/Popover/PopoverWindow.h"

#include <QGuiApplication>
#include <QQuickItem>
#include <QScreen>

#include <algorithm>

#include "VeskaUI/Theme/InterfaceTokens.h"
#include "VeskaUiModel/Contrast/UiTokens.h"

namespace veska {

PopoverWindow::PopoverWindow(QQmlEngine* engine, AppStore& store, BubbleStore& bubble, PopoverModel::UrlOpener openUrl)
    : QQuickView(engine, nullptr),
      model_(std::make_unique<PopoverModel>(store, std::move(openUrl))),
      log_(std::make_unique<LogListModel>(store)) {
    setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setColor(toQColor(UiTokens::paper));
    setResizeMode(QQuickView::SizeViewToRootObject);
    setInitialProperties({{QStringLiteral("popover"), QVariant::fromValue(static_cast<QObject*>(model_.get()))},
                          {QStringLiteral("log"), QVariant::fromValue(static_cast<QObject*>(log_.get()))},
                          {QStringLiteral("bubble"), QVariant::fromValue(static_cast<QObject*>(&bubble))}});
    setSource(QUrl(QStringLiteral("qrc:/veska/qml/PopoverView.qml")));
    if (QQuickItem* root = rootObject()) {
        connect(root, SIGNAL(dismissed()), this, SLOT(hide()));
    }
    // A click elsewhere takes the activation away: the popover goes, as a transient menu does.
    connect(this, &QWindow::activeChanged, this, [this] {
        if (!isActive() && isVisible()) {
            hide();
        }
    });
}

PopoverWindow::~PopoverWindow() { setSource(QUrl()); }

QPoint PopoverWindow::placement(const QRect& anchor, const QRect& available, int height) {
    int x = anchor.x() + anchor.width() / 2 - popoverWidth / 2;
    x = std::clamp(x, available.left(), std::max(available.left(), available.right() + 1 - popoverWidth));
    // Below the anchor when it fits (a panel at the top), else above it (a panel at the bottom).
    int y = anchor.bottom() + 1 + 4;
    if (y + height > available.bottom() + 1) {
        y = std::max(available.top(), anchor.top() - 4 - height);
    }
    return {x, y};
}

void PopoverWindow::showAt(const QRect& anchor) {
    const QScreen* screen = QGuiApplication::screenAt(anchor.center());
    if (screen == nullptr) {
        screen = QGuiApplication::primaryScreen();
    }
    if (QQuickItem* root = rootObject()) {
        resize(popoverWidth, static_cast<int>(root->implicitHeight()));
    }
    setPosition(placement(anchor, screen != nullptr ? screen->availableGeometry() : anchor, height()));
    show();
    raise();
    requestActivate();
}

}  // namespace veska
