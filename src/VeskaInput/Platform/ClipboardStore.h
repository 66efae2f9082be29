#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "VeskaInput/Clipboard/ClipboardItem.h"

namespace veska {

// A system clipboard as the restorer sees it. Main thread only; no operation fails loudly: an unreadable
// format is left out of the snapshot (and counted), a failed write is ignored.
class ClipboardStore {
public:
    virtual ~ClipboardStore() = default;

    // Changes whenever anybody writes the clipboard, this store included (its own write changes it before the
    // write returns).
    virtual std::int64_t changeCount() const = 0;
    // Every item with every format that has data, and the number of offered formats that could not be read.
    virtual ClipboardSnapshot snapshot() = 0;
    // Replaces the content with the text, marked transient and concealed so that clipboard managers skip it.
    virtual void writeTransient(std::string_view text) = 0;
    // Replaces the content with saved items; an empty list leaves the clipboard empty.
    virtual void restore(const std::vector<ClipboardItem>& items) = 0;
    // The primary selection beside this clipboard (what xterm pastes on Shift+Insert), as a store of its own on the
    // same thread; none where the desktop has no such selection. Asked once, by the owner of this store.
    virtual std::unique_ptr<ClipboardStore> primarySelection() { return nullptr; }
};

}  // namespace veska
