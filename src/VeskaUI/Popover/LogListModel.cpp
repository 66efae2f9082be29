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
    refresh();
    connect(&store_, &AppStore::logChanged, this, &LogListModel::refresh);
    connect(&store_, &AppStore::copiedEntryIdChanged, this, &LogListModel::refresh);
}

void LogListModel::refresh() {
    std::vector<QVariantMap> all;
    for (const DictationEntry& entry : store_.log().entries()) {
        all.push_back(row(entry));
    }
    std::vector<QVariantMap> latest;
    for (const DictationEntry& entry : store_.log().recent(recentCount)) {
        latest.push_back(row(entry));
    }
    entries_.apply(std::move(all));
    recent_.apply(std::move(latest));
    emit changed();
}

QVariantMap LogListModel::row(const DictationEntry& entry) const {
    const auto& copied = store_.copiedEntryID();
    return QVariantMap{{QStringLiteral("id"), QString::fromStdString(entry.id.text())},
                       {QStringLiteral("leftMeta"), QString::fromStdString(entry.leftMeta())},
                       {QStringLiteral("rightMeta"), QString::fromStdString(entry.rightMeta())},
                       {QStringLiteral("text"), QString::fromStdString(entry.text)},
                       {QStringLiteral("preview"), QString::fromStdString(entry.preview(previewLimit))},
                       {QStringLiteral("copied"), copied.has_value() && *copied == entry.id}};
}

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
