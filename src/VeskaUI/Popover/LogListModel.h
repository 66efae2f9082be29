#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>

#include "VeskaUI/AppStore/AppStore.h"

class QQuickTextDocument;

namespace veska {

// The dictation log as the tray popover and the log window show it: rows of {id, leftMeta, rightMeta, text,
// preview, copied}, all entries newest first and the five most recent, following the store. Copy and delete
// go to the store by entry id (an id no longer in the log does nothing).
//
// GUI thread only; the store must outlive the model.
class LogListModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantList entries READ entries NOTIFY changed)
    Q_PROPERTY(QVariantList recent READ recent NOTIFY changed)

public:
    static constexpr std::size_t recentCount = 5;
    static constexpr std::size_t previewLimit = 48;

    explicit LogListModel(AppStore& store, QObject* parent = nullptr);

    QVariantList entries() const;
    QVariantList recent() const;

    Q_INVOKABLE void copy(const QString& id);
    Q_INVOKABLE void remove(const QString& id);
    // Underlines the entry's uncertain words in a text item's document that shows the entry's text as plain
    // text. Does nothing when the document's text is not the entry's.
    Q_INVOKABLE void underlineUncertain(QQuickTextDocument* document, const QString& id) const;

signals:
    void changed();

private:
    const DictationEntry* find(const QString& id) const;
    QVariantMap row(const DictationEntry& entry) const;

    AppStore& store_;
};

}  // namespace veska
