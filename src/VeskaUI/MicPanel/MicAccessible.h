#pragma once

#include <QAccessibleObject>
#include <QPointer>

namespace veska {

class MicView;

// The on-screen microphone as the accessibility bus sees it: a button named by its label, with two actions, Press
// (the click: start or stop a take) and ShowMenu (the popover, as the context-menu gesture opens it). Qt Quick's
// own interface offers no menu action to a QML item, so the microphone's class gets this one from a factory
// that answers for it alone (install()). It never takes the focus: a take starts where the user was typing.
//
// GUI thread. The interface follows the view's life: isValid() turns false once the view is gone.
class MicAccessible : public QAccessibleObject, public QAccessibleActionInterface {
public:
    explicit MicAccessible(MicView* view);

    // Installs the factory once; later calls do nothing.
    static void install();

    bool isValid() const override;
    QWindow* window() const override;
    QAccessibleInterface* parent() const override;
    QAccessibleInterface* child(int index) const override;
    int childCount() const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QString text(QAccessible::Text kind) const override;
    QAccessible::Role role() const override;
    QAccessible::State state() const override;
    QRect rect() const override;
    void* interface_cast(QAccessible::InterfaceType type) override;

    QStringList actionNames() const override;
    void doAction(const QString& actionName) override;
    QStringList keyBindingsForAction(const QString& actionName) const override;

private:
    QPointer<MicView> view_;
};

}  // namespace veska
