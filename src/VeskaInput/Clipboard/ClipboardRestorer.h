#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "VeskaInput/Clipboard/ClipboardItem.h"
#include "VeskaInput/Platform/ClipboardStore.h"

namespace veska {

// What a restore did.
struct ClipboardRestoreOutcome {
    enum class Kind {
        notPending,       // nothing pending, or a newer write owns the restore
        restored,         // the saved content was put back
        changedByOthers,  // somebody wrote the clipboard after our write; their content was left alone
    };
    Kind kind = Kind::notPending;
    // Formats the snapshot could not read, so they are missing from the restored content (restored only).
    std::size_t formatsNotRestored = 0;

    friend bool operator==(const ClipboardRestoreOutcome&, const ClipboardRestoreOutcome&) = default;
};

// Saves the user's clipboard before a synthesised paste writes the text, and puts it back later unless
// somebody else wrote the clipboard meanwhile. Each write gets a generation; only the latest write's restore
// runs, and a write that follows our own still-present text keeps the user's content saved the first time.
//
// Owns its store. Main thread only; no locks.
class ClipboardRestorer {
public:
    explicit ClipboardRestorer(std::unique_ptr<ClipboardStore> store);

    // Saves the current content (unless the clipboard still holds our own earlier text), writes the text as
    // transient and returns the generation that identifies this write's restore.
    std::int64_t beginInsert(std::string_view text);
    // The delayed restore of one write: acts only when that write is still the pending one.
    ClipboardRestoreOutcome restoreIfCurrent(std::int64_t generation);
    // The restore at quit: whatever is pending.
    ClipboardRestoreOutcome restorePendingNow();

    std::int64_t generation() const { return generation_; }
    bool hasPending() const { return pending_.has_value(); }
    ClipboardStore& store() { return *store_; }
    const ClipboardStore& store() const { return *store_; }

private:
    struct Pending {
        std::int64_t generation = 0;
        std::vector<ClipboardItem> saved;
        std::size_t unreadableFormats = 0;
        std::int64_t ownChangeCount = 0;
    };

    ClipboardRestoreOutcome restore(Pending pending);

    std::unique_ptr<ClipboardStore> store_;
    std::int64_t generation_ = 0;
    std::optional<Pending> pending_;
};

}  // namespace veska
