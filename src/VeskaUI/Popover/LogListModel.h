#pragma once

#include <QObject>
#include <QString>

#include <string>
#include <unordered_map>

#include "VeskaUI/AppStore/AppStore.h"
#include "VeskaUI/Popover/LogRows.h"

class QQuickTextDocument;

namespace veska {

// The dictation log as the tray popover and the log window show it: rows of {id, leftMeta, rightMeta, text,
// preview, copied}, all entries newest first and the five most recent, following the store. Both lists change
// row by row (a copy changes the rows whose mark moves, a delete removes one row), so a scrolled view stays where
// it is. Copy and delete go to the store by entry id (an id no longer in the log does nothing).
//
// GUI thread only; the store must outlive the model; the lists live as long as the model.
class LogListModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(veska::LogRows* entries READ entries CONSTANT)
    Q_PROPERTY(veska::LogRows* recent READ recent CONSTANT)

public:
    static constexpr std::size_t recentCount = 5;
    static constexpr std::size_t previewLimit = 48;

    explicit LogListModel(AppStore& store, QObject* parent = nullptr);

    LogRows* entries() { return &entries_; }
    LogRows* recent() { return &recent_; }

    Q_INVOKABLE void copy(const QString& id);
    Q_INVOKABLE void remove(const QString& id);
    // Underlines the entry's uncertain words in a text item's document that shows the entry's text as plain
    // text. Does nothing when the document's text is not the entry's.
    Q_INVOKABLE void underlineUncertain(QQuickTextDocument* document, const QString& id) const;

signals:
    void changed();

private:
    void refresh();
    const DictationEntry* find(const QString& id) const;
    QVariantMap row(const DictationEntry& entry) const;

    struct CachedRow {
        DictationEntry entry;
        QVariantMap row;
    };

    AppStore& store_;
    std::unordered_map<std::string, CachedRow> rows_;  // by entry id: the rows made for the entries in the log
    LogRows entries_;
    LogRows recent_;
};

}  // namespace veska
