#include "VeskaUI/Popover/PopoverWindow.h"

#include <QGuiApplication>
#include <QImage>
#include <QMargins>
#include <QPixmap>
#include <QQuickItem>
#include <QScreen>
#include <QSurfaceFormat>

#include <algorithm>

#include "VeskaUI/MicPanel/MicQmlTypes.h"
#include "VeskaUI/Theme/InterfaceTokens.h"
#include "VeskaUiModel/Contrast/UiTokens.h"
#include "VeskaUiModel/Text/UiString.h"

namespace veska {

namespace popover_window_detail {

// The shadow is a picture, not a window anybody works in: kept off the accessibility bus, where it would show
// as a second, empty frame of the program.
class ShadowView final : public QQuickView {
public:
    using QQuickView::QQuickView;
    QAccessibleInterface* accessibleRoot() const override { return nullptr; }
};

}  // namespace popover_window_detail

PopoverWindow::PopoverWindow(QQmlEngine* engine, AppStore& store, BubbleStore& bubble, PopoverModel::UrlOpener openUrl,
                             Frame frame)
    : QQuickView(engine, nullptr),
      model_(std::make_unique<PopoverModel>(store, std::move(openUrl))),
      log_(std::make_unique<LogListModel>(store)) {
    registerMicQmlTypes();  // the header's glyph
    setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    // The window's name on the accessibility bus (it has no title bar to show it).
    setTitle(QString::fromStdString(UiStrings::text(UiString::appTitle)));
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
    if (frame != Frame::plain) {
        shadow_ = std::make_unique<popover_window_detail::ShadowView>(engine, nullptr);
        translucentShadow_ = frame == Frame::translucentShadow;
        // Clicks go through to what is under the shadow, and showing it never takes the focus.
        shadow_->setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                          Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus);
        shadow_->setProperty("_q_showWithoutActivating", true);
        if (translucentShadow_) {
            QSurfaceFormat surface = shadow_->format();
            surface.setAlphaBufferSize(8);
            shadow_->setFormat(surface);
            shadow_->setColor(Qt::transparent);
        } else {
            shadow_->setColor(toQColor(UiTokens::paper));
        }
        shadow_->setResizeMode(QQuickView::SizeRootObjectToView);
        shadow_->setInitialProperties({{QStringLiteral("margin"), shadowMargin}});
        shadow_->setSource(QUrl(QStringLiteral("qrc:/veska/qml/PopoverShadow.qml")));
        connect(this, &QWindow::visibleChanged, shadow_.get(), [this](bool visible) {
            if (!visible) {
                shadow_->hide();
            }
        });
    }
}

PopoverWindow::~PopoverWindow() {
    if (shadow_) {
        shadow_->setSource(QUrl());
    }
    setSource(QUrl());
}

QPoint PopoverWindow::placement(const QRect& anchor, const QRect& available, int height) {
    return placement(anchor, available, QSize(popoverWidth, height));
}

QPoint PopoverWindow::placement(const QRect& anchor, const QRect& available, QSize size) {
    constexpr int gap = 4;
    const int width = size.width();
    const int height = size.height();
    const int lastX = std::max(available.left(), available.right() + 1 - width);
    const int lastY = std::max(available.top(), available.bottom() + 1 - height);
    // Below the anchor when it fits (a panel at the top), else above it (a panel at the bottom).
    const int below = anchor.bottom() + 1 + gap;
    const int above = anchor.top() - gap - height;
    if (below + height <= available.bottom() + 1 || above >= available.top()) {
        const int x = std::clamp(anchor.x() + anchor.width() / 2 - width / 2, available.left(), lastX);
        const int y = below + height <= available.bottom() + 1 ? below : above;
        return {x, y};
    }
    // Neither: an anchor part-way down the screen (the on-screen microphone) under a tall popover. Clamped to
    // the screen it would cover the anchor, so it goes to the anchor's side, where there is room.
    const int left = anchor.left() - gap - width;
    const int x = left >= available.left() ? left : std::min(anchor.right() + 1 + gap, lastX);
    const int y = std::clamp(anchor.y() + anchor.height() / 2 - height / 2, available.top(), lastY);
    return {x, y};
}

void PopoverWindow::showAt(const QRect& anchor) {
    QScreen* screen = QGuiApplication::screenAt(anchor.center());
    if (screen == nullptr) {
        screen = QGuiApplication::primaryScreen();
    }
    if (QQuickItem* root = rootObject()) {
        resize(static_cast<int>(root->width()), static_cast<int>(root->implicitHeight()));
    }
    const QPoint at = placement(anchor, screen != nullptr ? screen->availableGeometry() : anchor, size());
    setPosition(at);
    if (shadow_ && !isVisible()) {
        // What the shadow falls on: the screen under both windows, taken while neither is there (the compositor
        // shows it under a translucent shadow).
        const QRect shade =
            QRect(at, size()).marginsAdded(QMargins(shadowMargin, shadowMargin, shadowMargin, shadowMargin));
        QImage backdrop;
        if (screen != nullptr && !translucentShadow_) {
            const QPoint local = shade.topLeft() - screen->geometry().topLeft();
            backdrop = screen->grabWindow(0, local.x(), local.y(), shade.width(), shade.height()).toImage();
        }
        shadow_->setGeometry(shade);
        if (QQuickItem* root = shadow_->rootObject()) {
            root->setProperty("backdrop", backdrop);
        }
        shadow_->show();
    }
    show();
    raise();
    requestActivate();
}

}  // namespace veska
