/*
 * Replaces the system clipboard's content with text decoded from UTF-8, and does nothing when the
 * application supplies no clipboard.
 */
#include "VeskaUI/AppStore/TextClipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QString>

namespace veska {

void QtTextClipboard::writePlainText(std::string_view text) {
    if (QClipboard* clipboard = QGuiApplication::clipboard()) {
        clipboard->setText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    }
}

}  // namespace veska
