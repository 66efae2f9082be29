#pragma once

#include <map>
#include <optional>
#include <string>

#include "VeskaUiModel/Defaults/KeyValueStore.h"

namespace veska {

// A key-value store that lives only as long as the object: the fake of the tests and the stand-in when no
// configuration folder can be found. Same contract as KeyValueStore; nothing is shared between processes.
class InMemoryKeyValueStore final : public KeyValueStore {
public:
    std::optional<KeyValue> value(std::string_view key) const override;
    std::vector<std::string> keys() const override;
    Result<Ok, FileError> apply(std::span<const KeyValueChange> changes) override;

    // While set, every write fails with this error and changes nothing (for tests of failed saves).
    std::optional<FileError> failWrites;
    // Successful writes so far (each apply() counts once).
    int writeCount = 0;

private:
    std::map<std::string, KeyValue, std::less<>> values_;
};

}  // namespace veska
