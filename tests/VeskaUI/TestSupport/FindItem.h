#pragma once

#include <QQuickItem>
#include <QString>

namespace veska::testkit {

// Finds an item by objectName through the visual tree (items a Repeater makes have no QObject parent).
inline QQuickItem* findItem(QQuickItem* root, const QString& name) {
    if (root == nullptr) return nullptr;
    if (root->objectName() == name) return root;
    for (QQuickItem* child : root->childItems()) {
        if (QQuickItem* found = findItem(child, name)) return found;
    }
    return nullptr;
}

}  // namespace veska::testkit
