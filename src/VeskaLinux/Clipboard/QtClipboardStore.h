#pragma once

#include <QClipboard>
#include <QMetaObject>
#include <QMimeData>
#include <QPointer>

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "VeskaInput/Platform/ClipboardStore.h"

namespace veska {

// The desktop clipboard through Qt's QClipboard; its primarySelection() is the same over the primary selection.
//
// The change count is our own: a write of this store bumps it once, before the write returns; a write by
// anybody else bumps it when Qt reports the new owner, and at the latest when the count is next read and this
// store no longer owns the clipboard it wrote. A snapshot holds one item with every format the owner offers
// except the selection protocol's own targets (TARGETS, TIMESTAMP…); a format with empty content is kept (Qt gives
// an owner's refusal the same empty content on X11), one Qt cannot ask the owner for is left out and counted. Transient
// text carries "org.nspasteboard.TransientType", "org.nspasteboard.ConcealedType" and "x-kde-passwordManagerHint:
// secret", so that clipboard managers skip it.
//
// Needs a QGuiApplication; main thread only. Reading another owner's content waits for that owner (Qt bounds
// the wait).
class QtClipboardStore final : public ClipboardStore {
public:
    QtClipboardStore();
    ~QtClipboardStore() override;
    QtClipboardStore(const QtClipboardStore&) = delete;
    QtClipboardStore& operator=(const QtClipboardStore&) = delete;

    std::int64_t changeCount() const override;
    ClipboardSnapshot snapshot() override;
    void writeTransient(std::string_view text) override;
    void restore(const std::vector<ClipboardItem>& items) override;
    // A store over the primary selection whose transient text, when fetched, counts for this store's
    // transientTextFetched() too: a terminal's paste fetches one or the other.
    std::unique_ptr<ClipboardStore> primarySelection() override;

    // Whether another client has read the transient text since this store last wrote it (an X11 paste asks the
    // owner for the text at the moment it pastes; until then the text must stay), or the one its primary-selection
    // store last wrote. False when the last write was not transient text.
    bool transientTextFetched() const;

    class TransientMimeData;

private:
    // The fetch note of the primary selection's latest transient text, shared by the pair.
    using SharedFetchNote = std::shared_ptr<std::shared_ptr<bool>>;
    QtClipboardStore(QClipboard::Mode mode, SharedFetchNote primaryFetched);

    void ownWrite(QMimeData* data);
    bool stillOurs() const;

    QClipboard* clipboard_;
    QClipboard::Mode mode_;
    SharedFetchNote primaryFetched_;
    QMetaObject::Connection changed_;
    mutable std::int64_t changeCount_ = 0;
    // Set while our own write runs, so the change it reports is not counted twice.
    bool writing_ = false;
    // This store wrote the clipboard last and has not yet seen anybody else take it over.
    mutable bool owning_ = false;
    // What this store wrote last; Qt deletes it when another client takes the clipboard over.
    QPointer<QMimeData> written_;
    // This store emptied the clipboard last and has not yet seen anybody write it.
    bool cleared_ = false;
    std::shared_ptr<bool> transientFetched_;
};

}  // namespace veska
