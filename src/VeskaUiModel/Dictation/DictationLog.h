#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "VeskaCore/Retention/StorageOption.h"
#include "VeskaCore/Support/JsonError.h"
#include "VeskaCore/Support/Uuid.h"
#include "VeskaUiModel/Dictation/DictationEntry.h"

namespace veska {

// The most recent delivered texts, newest first, at most `capacity`. Stored as {"entries":[…]} under
// defaultsKey. Plain value.
class DictationLog {
public:
    static constexpr std::string_view defaultsKey = "veska.dictations.v1";
    static constexpr std::size_t capacity = 50;

    DictationLog() = default;

    const std::vector<DictationEntry>& entries() const { return entries_; }

    // Puts the entry first and drops the oldest beyond capacity. Nothing happens when the storage option
    // keeps nothing or the text is only white space and line ends.
    void add(DictationEntry entry, StorageOption storage);
    // Removes every entry with that id; the others keep their order.
    void remove(const Uuid& id);
    void clear() { entries_.clear(); }

    // The newest `count` entries, or all when there are fewer.
    std::vector<DictationEntry> recent(std::size_t count) const;
    // The newest entry's text.
    std::optional<std::string> last() const;

    // The whole log or nothing: one entry that cannot be read fails it.
    static JsonResult<DictationLog> decode(std::string_view bytes);
    // Compact JSON. Text that is not UTF-8 is written repaired and dates are finite, so the writer has
    // nothing to refuse; a caller that still gets an error keeps the stored log rather than overwriting it.
    JsonResult<std::string> encode() const;

    friend bool operator==(const DictationLog&, const DictationLog&) = default;

private:
    std::vector<DictationEntry> entries_;
};

}  // namespace veska
