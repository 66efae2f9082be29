/*
 * Moves the dictation log between memory and a key-value store without losing bytes that no longer
 * decode. Loading and saving both ask moveAsideChange() whether the stored bytes need a key of
 * their own, and put that change in the same apply() as the one that clears or replaces the log.
 * Either both take effect or neither does, so the old bytes remain under one key or the other.
 * Only the log callback tells a caller of load() that something was unreadable.
 */
#include "VeskaUiModel/Dictation/DictationLogStorage.h"

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "VeskaCore/Support/Iso8601Date.h"

namespace veska {
namespace dictation_log_storage_detail {

std::string freeUnreadableKey(const KeyValueStore& store, std::chrono::system_clock::time_point now) {
    const std::string base = std::string(DictationLogStorage::unreadablePrefix) + Iso8601Date::format(now);
    std::string key = base;
    // Formatted times can repeat, and writing to a taken key would replace bytes kept earlier.
    // When the base is taken, "-2" is tried, then "-3". value() is used rather than data() so that
    // a key holding a bool or number also counts as taken.
    for (int suffix = 2; store.value(key).has_value(); ++suffix) {
        key = base + "-" + std::to_string(suffix);
    }
    return key;
}

// The change that moves undecodable stored bytes aside, or none when the stored log decodes (or is absent).
std::optional<KeyValueChange> moveAsideChange(const KeyValueStore& store, std::chrono::system_clock::time_point now,
                                              std::optional<std::string>& storedBytes) {
    // Filled in even when no change is returned, which lets load() tell an absent log from one
    // that decodes. A value of another kind reads as absent here and is not moved aside.
    storedBytes = store.data(DictationLog::defaultsKey);
    if (!storedBytes || DictationLog::decode(*storedBytes).ok()) {
        return std::nullopt;
    }
    return KeyValueChange{freeUnreadableKey(store, now), KeyValue(StoredData{*storedBytes})};
}

void report(const DictationLogStorage::LogLine& log, const std::string& line) {
    if (log) {
        log(line);
    }
}

}  // namespace dictation_log_storage_detail

DictationLog DictationLogStorage::load(KeyValueStore& store, std::chrono::system_clock::time_point now,
                                       const LogLine& log) {
    std::optional<std::string> stored;
    std::optional<KeyValueChange> aside = dictation_log_storage_detail::moveAsideChange(store, now, stored);
    if (!stored) {
        return DictationLog();
    }
    if (!aside) {
        // Dereferenced without a check because moveAsideChange() returns no change for present
        // bytes only after decoding these same bytes successfully.
        return *DictationLog::decode(*stored);
    }
    // Copied now because the change is moved into the batch below, while the key is still needed
    // for the log line.
    const std::string asideKey = aside->key;
    const std::vector<KeyValueChange> changes{std::move(*aside),
                                              KeyValueChange{std::string(DictationLog::defaultsKey), std::nullopt}};
    if (Result<Ok, FileError> moved = store.apply(changes); moved) {
        dictation_log_storage_detail::report(log, "dictation log unreadable (" + std::to_string(stored->size()) +
                                                      " bytes); kept under " + asideKey + ", starting empty");
    } else {
        // After a failed move the bytes are still under the log's own key, so the next save()
        // finds them and tries again.
        dictation_log_storage_detail::report(log, "dictation log unreadable (" + std::to_string(stored->size()) +
                                                      " bytes) and could not be kept aside: " + moved.error().message);
    }
    return DictationLog();
}

Result<Ok, FileError> DictationLogStorage::save(KeyValueStore& store, const DictationLog& dictations,
                                                std::chrono::system_clock::time_point now, const LogLine& log) {
    JsonResult<std::string> encoded = dictations.encode();
    if (!encoded) {
        return fail(FileError{EINVAL, "dictation log could not be encoded: " + encoded.error().description});
    }
    std::optional<std::string> stored;
    std::vector<KeyValueChange> changes;
    std::optional<KeyValueChange> aside = dictation_log_storage_detail::moveAsideChange(store, now, stored);
    // Taken before the change is moved away; it also marks, after the write, that there is a move
    // to report.
    const std::optional<std::string> asideKey = aside ? std::optional(aside->key) : std::nullopt;
    if (aside) {
        changes.push_back(std::move(*aside));
    }
    changes.push_back({std::string(DictationLog::defaultsKey), KeyValue(StoredData{std::move(encoded).value()})});
    Result<Ok, FileError> saved = store.apply(changes);
    // Reported only once the write succeeded, as a failed one moved nothing. stored has a value
    // whenever asideKey does.
    if (saved && asideKey) {
        dictation_log_storage_detail::report(log, "dictation log unreadable (" + std::to_string(stored->size()) +
                                                      " bytes); kept under " + *asideKey + " before saving");
    }
    return saved;
}

}  // namespace veska
