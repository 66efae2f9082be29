#include "VeskaLinux/Clipboard/QtClipboardStore.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QSet>
#include <QString>

namespace veska {

namespace qt_clipboard_store_detail {

// Targets of the selection protocol itself, and Qt's own in-process image form, which stands for the image
// formats that are listed beside it: none is content to save.
bool isMetaTarget(const QString& format) {
    static const QSet<QString> meta{"TARGETS", "TIMESTAMP",        "MULTIPLE",        "SAVE_TARGETS",
                                    "DELETE",  "INSERT_SELECTION", "INSERT_PROPERTY", "application/x-qt-image"};
    return meta.contains(format);
}

// QMimeData::data() gives an empty array both for empty content and for a format it could not fetch; the
// value beneath it tells them apart: none at all when Qt found no way to ask the owner for the format.
struct MimeDataProbe : QMimeData {
    static bool hasValue(const QMimeData& data, const QString& format) {
        const auto retrieve = &MimeDataProbe::retrieveData;
        return (data.*retrieve)(format, QMetaType(QMetaType::QByteArray)).isValid();
    }
};

}  // namespace qt_clipboard_store_detail

// Our transient text: notes when another client asks for its content. Our own reads go through
// QMimeData::data() too, so they switch the note off while they run.
class QtClipboardStore::TransientMimeData final : public QMimeData {
public:
    explicit TransientMimeData(std::shared_ptr<bool> fetched) : fetched_(std::move(fetched)) {}

    bool ownRead = false;

protected:
    QVariant retrieveData(const QString& mimeType, QMetaType type) const override {
        if (!ownRead && mimeType.startsWith(QLatin1String("text/plain"))) {
            *fetched_ = true;
        }
        return QMimeData::retrieveData(mimeType, type);
    }

private:
    std::shared_ptr<bool> fetched_;
};

QtClipboardStore::QtClipboardStore()
    : QtClipboardStore(QClipboard::Clipboard, std::make_shared<std::shared_ptr<bool>>()) {}

QtClipboardStore::QtClipboardStore(QClipboard::Mode mode, SharedFetchNote primaryFetched)
    : clipboard_(QGuiApplication::clipboard()), mode_(mode), primaryFetched_(std::move(primaryFetched)) {
    changed_ = QObject::connect(clipboard_, &QClipboard::changed, [this](QClipboard::Mode changed) {
        if (changed != mode_ || writing_ || stillOurs()) {
            return;
        }
        ++changeCount_;
        owning_ = false;
        cleared_ = false;
    });
}

// Qt also reports some of our own changes, late (the server's notice that we cleared the clipboard arrives as
// a change of owner): a report that finds the clipboard as we left it is not counted.
bool QtClipboardStore::stillOurs() const {
    const QMimeData* current = clipboard_->mimeData(mode_);
    if (owning_) {
        return !written_.isNull() && current == written_.data();
    }
    return cleared_ && (current == nullptr || current->formats().isEmpty());
}

QtClipboardStore::~QtClipboardStore() { QObject::disconnect(changed_); }

std::int64_t QtClipboardStore::changeCount() const {
    // Asking Qt for the content asks the server who owns the clipboard now.
    if (owning_ && (written_.isNull() || clipboard_->mimeData(mode_) != written_.data())) {
        // Taken over without a report reaching us yet (or ever, without the XFixes extension).
        owning_ = false;
        ++changeCount_;
    }
    return changeCount_;
}

ClipboardSnapshot QtClipboardStore::snapshot() {
    ClipboardSnapshot snapshot;
    const QMimeData* data = clipboard_->mimeData(mode_);
    if (data == nullptr) {
        return snapshot;
    }
    auto* ours = dynamic_cast<const TransientMimeData*>(data);
    if (ours != nullptr) {
        const_cast<TransientMimeData*>(ours)->ownRead = true;
    }
    ClipboardItem item;
    for (const QString& format : data->formats()) {
        if (qt_clipboard_store_detail::isMetaTarget(format)) {
            continue;
        }
        const QByteArray bytes = data->data(format);
        // An empty format is content too (a marker such as a "transient" hint): it is kept.
        if (bytes.isEmpty() && !qt_clipboard_store_detail::MimeDataProbe::hasValue(*data, format)) {
            ++snapshot.unreadableFormats;
            continue;
        }
        item.representations.push_back({format.toStdString(), std::vector<std::uint8_t>(bytes.begin(), bytes.end())});
    }
    if (ours != nullptr) {
        const_cast<TransientMimeData*>(ours)->ownRead = false;
    }
    if (!item.representations.empty() || snapshot.unreadableFormats > 0) {
        snapshot.items.push_back(std::move(item));
    }
    return snapshot;
}

void QtClipboardStore::writeTransient(std::string_view text) {
    transientFetched_ = std::make_shared<bool>(false);
    if (mode_ == QClipboard::Selection) {
        *primaryFetched_ = transientFetched_;
    }
    auto* data = new TransientMimeData(transientFetched_);
    data->setText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    data->setData(QStringLiteral("org.nspasteboard.TransientType"), QByteArray());
    data->setData(QStringLiteral("org.nspasteboard.ConcealedType"), QByteArray());
    data->setData(QStringLiteral("x-kde-passwordManagerHint"), QByteArrayLiteral("secret"));
    ownWrite(data);
}

void QtClipboardStore::restore(const std::vector<ClipboardItem>& items) {
    transientFetched_.reset();
    if (mode_ == QClipboard::Selection) {
        primaryFetched_->reset();
    }
    if (items.empty()) {
        // Giving the clipboard up leaves it empty.
        writing_ = true;
        clipboard_->clear(mode_);
        writing_ = false;
        written_.clear();
        ++changeCount_;
        owning_ = false;
        cleared_ = true;
        return;
    }
    // The X11 clipboard holds one item: later items add only the formats the first lacks.
    auto* data = new QMimeData;
    for (const auto& item : items) {
        for (const auto& representation : item.representations) {
            const QString type = QString::fromStdString(representation.type);
            if (!data->hasFormat(type)) {
                data->setData(type, QByteArray(reinterpret_cast<const char*>(representation.data.data()),
                                               static_cast<qsizetype>(representation.data.size())));
            }
        }
    }
    ownWrite(data);
}

std::unique_ptr<ClipboardStore> QtClipboardStore::primarySelection() {
    if (mode_ != QClipboard::Clipboard || !clipboard_->supportsSelection()) {
        return nullptr;
    }
    return std::unique_ptr<ClipboardStore>(new QtClipboardStore(QClipboard::Selection, primaryFetched_));
}

bool QtClipboardStore::transientTextFetched() const {
    const std::shared_ptr<bool>& primary = *primaryFetched_;
    return (transientFetched_ && *transientFetched_) || (primary && *primary);
}

void QtClipboardStore::ownWrite(QMimeData* data) {
    writing_ = true;
    written_ = data;
    clipboard_->setMimeData(data, mode_);
    writing_ = false;
    ++changeCount_;
    owning_ = true;
    cleared_ = false;
}

}  // namespace veska
