/*
 * Puts text on the clipboard for a paste and later gives back what was there, using the store's
 * change count to notice writes by others. beginInsert() leaves one pending record, and whichever
 * restore call takes it clears it, so a repeated call finds nothing.
 */
#include "VeskaInput/Clipboard/ClipboardRestorer.h"

#include <utility>

namespace veska {

ClipboardRestorer::ClipboardRestorer(std::unique_ptr<ClipboardStore> store) : store_(std::move(store)) {}

std::int64_t ClipboardRestorer::beginInsert(std::string_view text) {
    Pending next;
    if (pending_ && pending_->ownChangeCount == store_->changeCount()) {
        // The clipboard still holds our own earlier text: the user's content is what that write saved.
        next.saved = std::move(pending_->saved);
        next.unreadableFormats = pending_->unreadableFormats;
    } else {
        ClipboardSnapshot snapshot = store_->snapshot();
        next.saved = std::move(snapshot.items);
        next.unreadableFormats = snapshot.unreadableFormats;
    }
    store_->writeTransient(text);
    ++generation_;
    next.generation = generation_;
    // Read after the write, because it must be the count that our own text left behind.
    next.ownChangeCount = store_->changeCount();
    pending_ = std::move(next);
    return generation_;
}

ClipboardRestoreOutcome ClipboardRestorer::restoreIfCurrent(std::int64_t generation) {
    // After inserts 1 and 2, a restore for 1 does nothing and leaves the record of 2 in place.
    if (!pending_ || pending_->generation != generation) {
        return {};
    }
    Pending pending = std::move(*pending_);
    pending_.reset();
    return restore(std::move(pending));
}

ClipboardRestoreOutcome ClipboardRestorer::restorePendingNow() {
    if (!pending_) {
        return {};
    }
    Pending pending = std::move(*pending_);
    pending_.reset();
    return restore(std::move(pending));
}

ClipboardRestoreOutcome ClipboardRestorer::restore(Pending pending) {
    // The record is already cleared, so the saved content is dropped here.
    if (pending.ownChangeCount != store_->changeCount()) {
        return {ClipboardRestoreOutcome::Kind::changedByOthers, 0};
    }
    store_->restore(pending.saved);
    return {ClipboardRestoreOutcome::Kind::restored, pending.unreadableFormats};
}

}  // namespace veska
