#include "VeskaUI/Panel/Snapshot.h"

#include <QImage>
#include <QQuickWindow>
#include <QString>

namespace veska {

bool writeSnapshot(QQuickWindow& window, const std::filesystem::path& file) {
    if (window.width() <= 0 || window.height() <= 0) {
        return false;
    }
    const QImage image = window.grabWindow();
    if (image.isNull()) {
        return false;
    }
    return image.save(QString::fromStdString(file.string()), "PNG");
}

}  // namespace veska
