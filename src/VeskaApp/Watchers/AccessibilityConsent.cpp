/*
 * Builds a question box, blocks in it until it closes, and reports whether the accepting button
 * closed it.
 */
#include "VeskaApp/Watchers/AccessibilityConsent.h"

#include <QMessageBox>
#include <QPushButton>

namespace veska {

bool AccessibilityConsent::ask() {
    QMessageBox box;
    box.setWindowTitle(QStringLiteral("Accessibility"));
    box.setIcon(QMessageBox::Question);
    box.setTextFormat(Qt::PlainText);
    box.setText(QStringLiteral("Turn on accessibility for this session?"));
    box.setInformativeText(
        QStringLiteral("Veska reads and fills the focused text field of other programs through the desktop's "
                       "accessibility bus, which is off. Programs started before may need a restart to expose "
                       "their fields."));
    QPushButton* turnOn = box.addButton(QStringLiteral("Turn On"), QMessageBox::AcceptRole);
    box.addButton(QStringLiteral("Not Now"), QMessageBox::RejectRole);
    box.setDefaultButton(turnOn);
    box.exec();
    // Comparing with the button itself makes Escape or closing the window count as a refusal,
    // since clickedButton() is then the reject button or null.
    return box.clickedButton() == turnOn;
}

}  // namespace veska
