/*
 * Keeps a floating panel in step with the bubble store. Store changes arrive as queued calls to
 * layout(), which either starts the fade-out or measures the QML view, places the panel beside the
 * anchor and shows it. Opacity changes and fade-outs share one animation, whose every step goes
 * through setAlpha(). The hiding flag and the fade generation decide whether a finished animation
 * may still hide the panel.
 */
#include "VeskaUI/Bubble/BubblePanelController.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QUrl>

#include <cmath>
#include <utility>

#include "VeskaUI/Bubble/BubbleMetrics.h"
#include "VeskaUI/Bubble/BubblePlacement.h"
#include "VeskaUI/Theme/QmlTypes.h"

namespace veska {

namespace {

// Positioners lay out on polish; finish it now, innermost first, so the implicit size is current.
void polishTree(QQuickItem* item) {
    for (QQuickItem* child : item->childItems()) {
        polishTree(child);
    }
    item->ensurePolished();
}

}  // namespace

BubblePanelController::BubblePanelController(BubbleStore& store, Anchor anchor, PanelWindowSystem& windowSystem,
                                             QQmlEngine& engine, Screens screens, QObject* parent)
    : QObject(parent), store_(store), anchor_(std::move(anchor)), screens_(std::move(screens)) {
    registerVeskaQmlTypes();
    panel_ = std::make_unique<FloatingPanel>(windowSystem, &engine);
    panel_->setTitle(QStringLiteral("Veska bubble"));
    panel_->setInitialProperties({{QStringLiteral("store"), QVariant::fromValue(&store_)},
                                  {QStringLiteral("drawsShadow"), panel_->translucent()}});
    panel_->setSource(QUrl(QStringLiteral("qrc:/veska/qml/BubbleView.qml")));
    if (QQuickItem* root = view()) {
        // Connected by name because QQuickItem has no C++ hoverChanged member to point to; the
        // signal is looked up on the root item at run time.
        connect(root, SIGNAL(hoverChanged(bool)), this, SLOT(onHover(bool)));
    }

    animation_.setStartValue(1.0);
    connect(&animation_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { setAlpha(value.toDouble()); });

    // Anything the view shows may change its size, so every content change lays out again.
    connect(&store_, &BubbleStore::contentChanged, this, &BubblePanelController::layout, Qt::QueuedConnection);
    connect(&store_, &BubbleStore::headerLeftChanged, this, &BubblePanelController::layout, Qt::QueuedConnection);
    connect(&store_, &BubbleStore::headerRightChanged, this, &BubblePanelController::layout, Qt::QueuedConnection);
    connect(
        &store_, &BubbleStore::opacityChanged, this, [this] { applyOpacity(store_.opacity()); }, Qt::QueuedConnection);
    layout();
}

BubblePanelController::~BubblePanelController() = default;

QQuickItem* BubblePanelController::view() const { return panel_->rootObject(); }

void BubblePanelController::onHover(bool inside) {
    store_.send(inside ? BubbleInput::mouseEntered() : BubbleInput::mouseExited());
}

void BubblePanelController::layout() {
    if (std::holds_alternative<BubbleState::Hidden>(store_.state().value())) {
        fadeOut();
        return;
    }
    // Calls off a fade-out under way: with the flag cleared and the generation moved on, its
    // completion handler returns without hiding the panel.
    hiding_ = false;
    ++fadeGeneration_;
    animation_.stop();

    const UiRect anchor = anchor_();
    const DesktopScreens desktop = screens_();
    const UiRect visible = BubblePlacement::visibleFrame(anchor, desktop.screens, desktop.mainScreen);
    const double width = BubblePlacement::width(visible);
    // Goes in before the measuring below, so that the view's implicit size is taken at the new
    // width.
    store_.setWidth(width);

    QQuickItem* root = view();
    if (root == nullptr) {
        return;
    }
    polishTree(root);
    // Rounded up to whole pixels so that a fractional size is never cut: 391.2 becomes 392.
    const double fittingWidth = std::ceil(root->implicitWidth());
    const double fittingHeight = std::ceil(root->implicitHeight());
    const double margin = BubbleMetrics::shadowMargin;
    const UiPoint origin = BubblePlacement::origin(anchor, visible, fittingWidth, fittingHeight, margin);

    // The one conversion from the placement's y-up points to the toolkit's y-down ones.
    const UiRect frame = desktop.flip.toYDown(UiRect{origin.x, origin.y, fittingWidth, fittingHeight});
    panel_->setGeometry(static_cast<int>(std::lround(frame.x)), static_cast<int>(std::lround(frame.y)),
                        static_cast<int>(fittingWidth), static_cast<int>(fittingHeight));
    root->setSize(QSizeF(fittingWidth, fittingHeight));
    // Leaves the transparent shadow room out of the input area: a panel 432 wide takes input over
    // 380, starting at 26.
    panel_->setInteractiveArea(QRectF(margin, margin, fittingWidth - 2 * margin, fittingHeight - 2 * margin));
    // Set at once, not animated. This call runs after send() has returned, so it already sees the
    // final opacity of that update.
    setAlpha(store_.opacity());
    panel_->showWithoutFocus();
}

void BubblePanelController::applyOpacity(double target) {
    // During a fade-out a new animation would drop the completion handler, leaving the panel shown
    // and hiding_ set for good. A hidden panel needs nothing here, since layout() reads the
    // store's opacity when it next shows it.
    if (!panel_->isVisible() || hiding_) {
        return;
    }
    animateAlpha(target, opacityMs, QEasingCurve::InOutQuad);
}

void BubblePanelController::fadeOut() {
    // A further layout in the hidden state, such as after a header change, must not restart a fade
    // already running.
    if (!panel_->isVisible() || hiding_) {
        return;
    }
    hiding_ = true;
    const std::uint64_t generation = ++fadeGeneration_;
    animateAlpha(0, fadeOutMs, QEasingCurve::OutCubic);
    QPointer<BubblePanelController> self(this);
    // Has to come after animateAlpha(), which disconnects every finished handler of this object
    // and would remove this one too.
    connect(
        &animation_, &QVariantAnimation::finished, this,
        [self, generation] {
            if (!self || generation != self->fadeGeneration_ || !self->hiding_) {
                return;
            }
            self->panel_->hide();
            // Restored only after the panel is hidden, so the solid bubble doesn't flash up at the
            // end of the fade.
            self->setAlpha(1);
            self->hiding_ = false;
        },
        Qt::SingleShotConnection);
}

void BubblePanelController::animateAlpha(double to, int durationMs, QEasingCurve curve) {
    animation_.stop();
    // A stopped animation never reports finished; drop the completion of an earlier fade explicitly.
    disconnect(&animation_, &QVariantAnimation::finished, this, nullptr);
    // Starts from the current alpha, so a change halfway through, say at 0.4, goes on from there
    // without a jump.
    animation_.setStartValue(alpha_);
    animation_.setEndValue(to);
    animation_.setDuration(durationMs);
    animation_.setEasingCurve(curve);
    animation_.start();
}

void BubblePanelController::setAlpha(double alpha) {
    // Recorded even where it is not drawn, since alpha_ is the next animation's start value.
    alpha_ = alpha;
    // Where windows cannot be translucent a faded bubble would darken towards black, so it stays solid until it
    // is hidden.
    if (QQuickItem* root = view(); root != nullptr && panel_->translucent()) {
        root->setOpacity(alpha);
    }
}

}  // namespace veska
