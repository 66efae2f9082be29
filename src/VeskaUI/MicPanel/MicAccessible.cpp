/*
 * Presents a MicView to assistive technology as a button without children. install() registers a
 * factory with Qt, which then creates a MicAccessible when a view's interface is asked for; texts,
 * state and position are read from the view at each call, and actions are forwarded to it. The
 * view is held weakly, so the methods that use it check it first and give an empty or null answer
 * once it is gone.
 */
#include "VeskaUI/MicPanel/MicAccessible.h"

#include <QQuickWindow>

#include "VeskaUI/MicPanel/MicView.h"

namespace veska {

namespace mic_accessible_detail {

QAccessibleInterface* micFactory(const QString& className, QObject* object) {
    // Asked once for each class of the object's chain, most derived first: answer the first time only, before
    // Qt Quick's factory answers for QQuickItem.
    auto* view = qobject_cast<MicView*>(object);
    // The name is compared with the object's own most derived class, not with a fixed one, so
    // objects of classes derived from MicView are answered too.
    if (view == nullptr || className != QLatin1String(object->metaObject()->className())) {
        return nullptr;
    }
    return new MicAccessible(view);
}

}  // namespace mic_accessible_detail

MicAccessible::MicAccessible(MicView* view) : QAccessibleObject(view), view_(view) {}

void MicAccessible::install() {
    // The static's initialiser runs on the first call only, so the factory cannot be registered
    // twice.
    static const bool installed = [] {
        QAccessible::installFactory(&mic_accessible_detail::micFactory);
        return true;
    }();
    (void)installed;
}

bool MicAccessible::isValid() const { return !view_.isNull(); }

QWindow* MicAccessible::window() const { return view_ ? view_->window() : nullptr; }

QAccessibleInterface* MicAccessible::parent() const {
    // The microphone is its window's only accessible item.
    QQuickWindow* window = view_ ? view_->window() : nullptr;
    return window != nullptr ? QAccessible::queryAccessibleInterface(window) : nullptr;
}

QAccessibleInterface* MicAccessible::child(int) const { return nullptr; }

int MicAccessible::childCount() const { return 0; }

int MicAccessible::indexOfChild(const QAccessibleInterface*) const { return -1; }

QString MicAccessible::text(QAccessible::Text kind) const {
    if (!view_) {
        return {};
    }
    switch (kind) {
        case QAccessible::Name:
            return view_->accessibilityLabel();
        case QAccessible::Description:
            return view_->toolTip();
        default:
            return {};
    }
}

QAccessible::Role MicAccessible::role() const { return QAccessible::Button; }

QAccessible::State MicAccessible::state() const {
    QAccessible::State state;
    if (!view_ || !view_->isVisible() || view_->window() == nullptr || !view_->window()->isVisible()) {
        state.invisible = true;
    }
    return state;
}

QRect MicAccessible::rect() const {
    if (!view_ || view_->window() == nullptr) {
        return {};
    }
    // The item's rectangle goes to scene coordinates first, since mapToGlobal() expects a position
    // within the window.
    const QRectF scene = view_->mapRectToScene(QRectF(0, 0, view_->width(), view_->height()));
    const QPoint origin = view_->window()->mapToGlobal(scene.topLeft().toPoint());
    return QRect(origin, scene.size().toSize());
}

void* MicAccessible::interface_cast(QAccessible::InterfaceType type) {
    if (type == QAccessible::ActionInterface) {
        // The cast must come before the conversion to void*: the action interface is the second
        // base class, and a plain this would hand the caller the wrong address.
        return static_cast<QAccessibleActionInterface*>(this);
    }
    return QAccessibleObject::interface_cast(type);
}

QStringList MicAccessible::actionNames() const {
    return {QAccessibleActionInterface::pressAction(), QAccessibleActionInterface::showMenuAction()};
}

// Names other than the two listed by actionNames() are ignored.
void MicAccessible::doAction(const QString& actionName) {
    if (!view_) {
        return;
    }
    if (actionName == QAccessibleActionInterface::pressAction()) {
        view_->accessibilityPress();
    } else if (actionName == QAccessibleActionInterface::showMenuAction()) {
        view_->accessibilityShowMenu();
    }
}

QStringList MicAccessible::keyBindingsForAction(const QString&) const { return {}; }

}  // namespace veska
