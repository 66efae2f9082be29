/*
 * Builds the typed reads and single-key writes on the virtual value() and apply(), so an
 * implementation supplies storage and inherits the rest. A typed read narrows the variant, and a
 * typed write wraps its one change as a batch for apply(). The setters check nothing themselves:
 * refusing a number is left to implementations, which can call refusedChange().
 */
#include "VeskaUiModel/Defaults/KeyValueStore.h"

#include <cerrno>
#include <cmath>

namespace veska {
namespace {

template <class T>
std::optional<T> valueOfKind(const std::optional<KeyValue>& value) {
    // Both tests must pass before std::get, which throws on the wrong alternative: a key holding
    // true, read as a number, gives nullopt and not 1.
    if (!value || !std::holds_alternative<T>(*value)) {
        return std::nullopt;
    }
    return std::get<T>(*value);
}

Result<Ok, FileError> applyOne(KeyValueStore& store, std::string_view key, std::optional<KeyValue> value) {
    // The span points at this local, so it is valid only until apply() returns.
    const KeyValueChange change{std::string(key), std::move(value)};
    return store.apply(std::span(&change, 1));
}

}  // namespace

std::optional<std::string> KeyValueStore::data(std::string_view key) const {
    std::optional<StoredData> stored = valueOfKind<StoredData>(value(key));
    if (!stored) {
        return std::nullopt;
    }
    return std::move(stored->bytes);
}

std::optional<bool> KeyValueStore::boolean(std::string_view key) const { return valueOfKind<bool>(value(key)); }

std::optional<double> KeyValueStore::number(std::string_view key) const { return valueOfKind<double>(value(key)); }

Result<Ok, FileError> KeyValueStore::setData(std::string_view key, std::string bytes) {
    return applyOne(*this, key, KeyValue(StoredData{std::move(bytes)}));
}

Result<Ok, FileError> KeyValueStore::setBoolean(std::string_view key, bool value) {
    return applyOne(*this, key, KeyValue(value));
}

Result<Ok, FileError> KeyValueStore::setNumber(std::string_view key, double value) {
    return applyOne(*this, key, KeyValue(value));
}

Result<Ok, FileError> KeyValueStore::remove(std::string_view key) { return applyOne(*this, key, std::nullopt); }

Result<Ok, FileError> KeyValueStore::applyMerged(const Merge& merge) {
    const std::vector<KeyValueChange> changes = merge([this](std::string_view key) { return value(key); });
    return apply(changes);
}

std::optional<FileError> KeyValueStore::refusedChange(std::span<const KeyValueChange> changes) {
    for (const KeyValueChange& change : changes) {
        // A removal carries no value and passes. The first NaN or infinity refuses the whole
        // batch, since JSON has no way to write either.
        if (change.value && std::holds_alternative<double>(*change.value) &&
            !std::isfinite(std::get<double>(*change.value))) {
            return FileError{EINVAL, "the number stored under \"" + change.key + "\" is not finite"};
        }
    }
    return std::nullopt;
}

}  // namespace veska
