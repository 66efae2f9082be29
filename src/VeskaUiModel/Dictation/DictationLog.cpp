/*
 * Keeps the list of recent dictations ordered and bounded, and converts it to and from its JSON
 * record. Order comes from add() alone, which inserts at the front; recent() and last() rely on
 * that and compare no dates. Encoding and decoding go through a small document type that gives the
 * list its enclosing object.
 */
#include "VeskaUiModel/Dictation/DictationLog.h"

#include <algorithm>

#include "VeskaCore/Support/Json.h"
#include "VeskaCore/Support/Unicode.h"

namespace veska {
namespace {

struct DictationLogDocument {
    std::vector<DictationEntry> entries;

    static DictationLogDocument readJson(JsonObjectReader& reader) {
        return {reader.required<std::vector<DictationEntry>>("entries")};
    }
    void writeJson(JsonObjectWriter& writer) const { writer.field("entries", entries); }
};

}  // namespace

void DictationLog::add(DictationEntry entry, StorageOption storage) {
    if (!storage.keepsText()) {
        return;
    }
    // The trimmed copy serves only this test; the entry is stored with its white space intact.
    if (unicode::trimmedWhitespaceAndNewlines(entry.text).empty()) {
        return;
    }
    // Inserting before shrinking makes the oldest entry the one that goes: 50 held become 51, then
    // the last is cut.
    entries_.insert(entries_.begin(), std::move(entry));
    if (entries_.size() > capacity) {
        entries_.resize(capacity);
    }
}

void DictationLog::remove(const Uuid& id) {
    std::erase_if(entries_, [&](const DictationEntry& entry) { return entry.id == id; });
}

std::vector<DictationEntry> DictationLog::recent(std::size_t count) const {
    // Clamping first keeps the iterator within the list, so asking for 10 of 3 entries ends at the
    // third.
    const auto end = entries_.begin() + static_cast<std::ptrdiff_t>(std::min(count, entries_.size()));
    return std::vector<DictationEntry>(entries_.begin(), end);
}

std::optional<std::string> DictationLog::last() const {
    if (entries_.empty()) {
        return std::nullopt;
    }
    return entries_.front().text;
}

JsonResult<DictationLog> DictationLog::decode(std::string_view bytes) {
    JsonResult<DictationLogDocument> stored = decodeJsonRecord<DictationLogDocument>(bytes);
    if (!stored) {
        return fail(stored.error());
    }
    DictationLog log;
    log.entries_ = std::move(stored->entries);
    return log;
}

JsonResult<std::string> DictationLog::encode() const { return encodeJsonRecord(DictationLogDocument{entries_}); }

}  // namespace veska
