/*
 * Keeps two row lists, the whole log and its latest entries, in step with the store. Each store
 * signal runs a refresh, which builds both lists anew from cached rows and hands them to LogRows,
 * where they are reduced to row changes. Requests from the view go the other way: an id is looked
 * up in the log and the entry passed to the store, while the lists themselves change only in a
 * refresh.
 */
#include "VeskaUI/Popover/LogListModel.h"

#include <QQuickTextDocument>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QVariantMap>

#include "VeskaUI/Theme/InterfaceTokens.h"
#include "VeskaUiModel/Contrast/UiTokens.h"

namespace veska {

LogListModel::LogListModel(AppStore& store, QObject* parent)
    : QObject(parent), store_(store), entries_(this), recent_(this) {
    // Fills the lists at once, since the signals report only later changes.
    refresh();
    connect(&store_, &AppStore::logChanged, this, &LogListModel::refresh);
    connect(&store_, &AppStore::copiedEntryIdChanged, this, &LogListModel::refresh);
}

void LogListModel::refresh() {
    // Rows are made once per entry and kept: an added entry or a moved copy mark makes one row, not all of them.
    std::unordered_map<std::string, CachedRow> kept;
    const auto rowOf = [&](const DictationEntry& entry) {
        const std::string id = entry.id.text();
        // Looks in `kept` first: the first use moves a row out of rows_, so the second pass over
        // the recent entries must not read it there again.
        auto found = kept.find(id);
        if (found == kept.end()) {
            auto cached = rows_.find(id);
            // Compares the whole entry, so one that changed under the same id gets a new row.
            const bool reusable = cached != rows_.end() && cached->second.entry == entry;
            found = kept.emplace(id, reusable ? std::move(cached->second) : CachedRow{entry, row(entry)}).first;
        }
        // The mark goes into a copy; the cached row stays without it and remains valid when the
        // mark moves.
        QVariantMap shown = found->second.row;
        const auto& copied = store_.copiedEntryID();
        shown.insert(QStringLiteral("copied"), copied.has_value() && *copied == entry.id);
        return shown;
    };
    std::vector<QVariantMap> all;
    for (const DictationEntry& entry : store_.log().entries()) {
        all.push_back(rowOf(entry));
    }
    std::vector<QVariantMap> latest;
    for (const DictationEntry& entry : store_.log().recent(recentCount)) {
        latest.push_back(rowOf(entry));
    }
    // Only after both passes, as rowOf still reads rows_. Rows of entries no longer in the log are
    // dropped here.
    rows_ = std::move(kept);
    entries_.apply(std::move(all));
    recent_.apply(std::move(latest));
    emit changed();
}

// Everything but the copy mark, which refresh sets.
QVariantMap LogListModel::row(const DictationEntry& entry) const {
    return QVariantMap{{QStringLiteral("id"), QString::fromStdString(entry.id.text())},
                       {QStringLiteral("leftMeta"), QString::fromStdString(entry.leftMeta())},
                       {QStringLiteral("rightMeta"), QString::fromStdString(entry.rightMeta())},
                       {QStringLiteral("text"), QString::fromStdString(entry.text)},
                       {QStringLiteral("preview"), QString::fromStdString(entry.preview(previewLimit))}};
}

// The result points into the store's log, so it must not be used after the log changes.
const DictationEntry* LogListModel::find(const QString& id) const {
    const std::string wanted = id.toStdString();
    for (const DictationEntry& entry : store_.log().entries()) {
        if (entry.id.text() == wanted) {
            return &entry;
        }
    }
    return nullptr;
}

void LogListModel::copy(const QString& id) {
    if (const DictationEntry* entry = find(id)) {
        store_.copy(*entry);
    }
}

void LogListModel::remove(const QString& id) {
    if (const DictationEntry* entry = find(id)) {
        const DictationEntry kept = *entry;  // the log changes under the reference
        store_.remove(kept);
    }
}

void LogListModel::underlineUncertain(QQuickTextDocument* document, const QString& id) const {
    const DictationEntry* entry = find(id);
    if (document == nullptr || entry == nullptr) {
        return;
    }
    QTextDocument* text = document->textDocument();
    // The positions below are counted in the entry's text and would mark the wrong words in any
    // other.
    if (text->toPlainText() != QString::fromStdString(entry->text)) {
        return;
    }
    QTextCharFormat underline;
    underline.setFontUnderline(true);
    underline.setUnderlineColor(toQColor(UiTokens::unsure));
    int position = 0;
    for (const UncertainSegment& segment : entry->segments()) {
        const int length = static_cast<int>(QString::fromStdString(segment.text).size());
        if (segment.uncertain) {
            QTextCursor cursor(text);
            cursor.setPosition(position);
            cursor.setPosition(position + length, QTextCursor::KeepAnchor);
            cursor.mergeCharFormat(underline);
        }
        position += length;
    }
}

}  // namespace veska
