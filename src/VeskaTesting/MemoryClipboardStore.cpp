/*
 * Holds the content as a list of items plus a count of unreadable formats; each write, restore or
 * simulated copy replaces both and advances the change count, while a snapshot leaves them alone.
 * The primary selection is a second store of the same class, owned here until handed out and then
 * reached through a raw pointer.
 */
#include "VeskaTesting/MemoryClipboardStore.h"

#include <utility>

namespace veska::testkit {

ClipboardSnapshot MemoryClipboardStore::snapshot() {
    ++snapshots_;
    return {content_, unreadable_};
}

void MemoryClipboardStore::writeTransient(std::string_view text) {
    content_ = {ClipboardItem{
        {representation(textType, text), representation(transientMarker, ""), representation(concealedMarker, "")}}};
    unreadable_ = 0;
    ++changeCount_;
}

void MemoryClipboardStore::restore(const std::vector<ClipboardItem>& items) {
    ++restores_;
    content_ = items;
    unreadable_ = 0;
    ++changeCount_;
}

MemoryClipboardStore& MemoryClipboardStore::primary() {
    if (primary_ == nullptr) {
        primaryToHandOut_ = std::make_unique<MemoryClipboardStore>();
        primary_ = primaryToHandOut_.get();
    }
    return *primary_;
}

std::unique_ptr<ClipboardStore> MemoryClipboardStore::primarySelection() {
    if (!offersPrimary) {
        return nullptr;
    }
    // Creates the store if needed. After the first hand-out primary_ stays set, so the moved-from
    // pointer yields null.
    primary();
    return std::move(primaryToHandOut_);
}

void MemoryClipboardStore::userCopies(std::vector<ClipboardItem> items, std::size_t unreadableFormats) {
    content_ = std::move(items);
    unreadable_ = unreadableFormats;
    ++changeCount_;
}

ClipboardItem::Representation MemoryClipboardStore::representation(std::string_view type, std::string_view bytes) {
    return {std::string(type), std::vector<std::uint8_t>(bytes.begin(), bytes.end())};
}

}  // namespace veska::testkit
