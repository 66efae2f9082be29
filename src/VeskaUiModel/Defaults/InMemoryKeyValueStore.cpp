/*
 * Keeps the pairs in a map in memory; apply() runs its checks before it touches the map, so a
 * failed call leaves the values and writeCount as they were.
 */
#include "VeskaUiModel/Defaults/InMemoryKeyValueStore.h"

namespace veska {

std::optional<KeyValue> InMemoryKeyValueStore::value(std::string_view key) const {
    const auto found = values_.find(key);
    if (found == values_.end()) {
        return std::nullopt;
    }
    return found->second;
}

std::vector<std::string> InMemoryKeyValueStore::keys() const {
    std::vector<std::string> out;
    for (const auto& [key, value] : values_) {
        out.push_back(key);
    }
    return out;
}

Result<Ok, FileError> InMemoryKeyValueStore::apply(std::span<const KeyValueChange> changes) {
    if (failWrites) {
        return fail(*failWrites);
    }
    if (std::optional<FileError> refused = refusedChange(changes)) {
        return fail(std::move(*refused));
    }
    for (const KeyValueChange& change : changes) {
        // A change without a value removes its key; removing a key that is not there changes
        // nothing but still counts as a successful write.
        if (change.value) {
            values_.insert_or_assign(change.key, *change.value);
        } else if (const auto found = values_.find(change.key); found != values_.end()) {
            values_.erase(found);
        }
    }
    ++writeCount;
    return Ok{};
}

}  // namespace veska
