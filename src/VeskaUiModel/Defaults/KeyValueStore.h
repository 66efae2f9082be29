#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "VeskaCore/Support/AtomicFile.h"
#include "VeskaCore/Support/Result.h"

namespace veska {

// Bytes stored under a key (the settings record and the dictation log are JSON text kept as data).
struct StoredData {
    std::string bytes;

    friend bool operator==(const StoredData&, const StoredData&) = default;
};

using KeyValue = std::variant<bool, double, StoredData>;

// One change of a batch: a value to store, or none to remove the key.
struct KeyValueChange {
    std::string key;
    std::optional<KeyValue> value;
};

// The application's small persistent preferences: named values of three kinds (data, bool, number) in one
// domain. Implementations: JsonFileKeyValueStore (a file per domain) and InMemoryKeyValueStore (tests, and
// the stand-in when no configuration folder exists).
//
// Contract: one thread at a time per instance (the GUI thread in the application). Reads never fail: a value
// that is missing, unreadable or of another kind is absent. Writes are all-or-nothing and report failure as a
// FileError; the store is unchanged after a failed write. Other processes may write the same domain: the
// last write of each key wins and nobody ever sees a partly written domain.
class KeyValueStore {
public:
    virtual ~KeyValueStore() = default;

    virtual std::optional<KeyValue> value(std::string_view key) const = 0;
    // Every key holding a value, in no particular order.
    virtual std::vector<std::string> keys() const = 0;
    // Applies the changes in order as one write. A number that is not finite is refused (EINVAL).
    virtual Result<Ok, FileError> apply(std::span<const KeyValueChange> changes) = 0;

    // What is stored at the moment of a merged write.
    using StoredLookup = std::function<std::optional<KeyValue>(std::string_view key)>;
    // Makes a write's changes from what is stored then.
    using Merge = std::function<std::vector<KeyValueChange>(const StoredLookup& stored)>;
    // Reads what is stored and applies the changes `merge` makes of it as one write, with no write of another
    // instance or process in between: a value holding many entries (the dictation log) is merged entry by entry
    // instead of the last writer's whole value winning. `merge` runs once, on the calling thread, unless the
    // store cannot be read or locked; its changes are refused as apply()'s are. This default suits a store no
    // other instance shares.
    virtual Result<Ok, FileError> applyMerged(const Merge& merge);

    std::optional<std::string> data(std::string_view key) const;
    std::optional<bool> boolean(std::string_view key) const;
    std::optional<double> number(std::string_view key) const;

    Result<Ok, FileError> setData(std::string_view key, std::string bytes);
    Result<Ok, FileError> setBoolean(std::string_view key, bool value);
    Result<Ok, FileError> setNumber(std::string_view key, double value);
    Result<Ok, FileError> remove(std::string_view key);

protected:
    // The shared check of apply(): absent when every change can be stored.
    static std::optional<FileError> refusedChange(std::span<const KeyValueChange> changes);
};

}  // namespace veska
