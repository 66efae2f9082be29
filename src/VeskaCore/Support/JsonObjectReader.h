#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>
#include <utility>

#include "VeskaCore/Support/JsonCodec.h"
#include "VeskaCore/Support/JsonError.h"

namespace veska {

// Include "VeskaCore/Support/Json.h" rather than this header: nested records need both halves of the kit.
//
// Reads the members of one JSON object under the strict rules. The first fault is kept and every later read
// returns a default value without looking, so a decoder lists its members in order and asks once, at the end,
// whether the whole object was good:
//
//     JsonObjectReader reader(object);
//     QueuedEvent event{reader.required<std::uint32_t>("position"),
//     reader.optional<std::uint32_t>("active")}; return reader.finish(std::move(event));
//
// Members no read names are ignored. Keys match exactly. The reader borrows `value`, which must outlive it.
class JsonObjectReader {
public:
    // A value that is not an object fails the reader at once.
    explicit JsonObjectReader(const nlohmann::json& value);

    // Present and not null, and accepted by T's rule; anything else fails the object.
    template <class T>
    T required(std::string_view key) {
        T out{};
        if (!ok()) {
            return out;
        }
        const nlohmann::json* found = find(key);
        if (found == nullptr) {
            failAt(key, {JsonError::Kind::missingMember, "required member is missing", {}});
        } else if (found->is_null()) {
            failAt(key, {JsonError::Kind::nullValue, "required member is null", {}});
        } else {
            readValue(key, *found, out);
        }
        return out;
    }

    // Missing or null is absent; any other value must pass T's rule or the object fails.
    template <class T>
    std::optional<T> optional(std::string_view key) {
        const nlohmann::json* found = ok() ? member(key) : nullptr;
        if (found == nullptr) {
            return std::nullopt;
        }
        T out{};
        if (!readValue(key, *found, out)) {
            return std::nullopt;
        }
        return out;
    }

    // Missing or null gives `fallback`; any other value must pass T's rule or the object fails.
    template <class T>
    T defaulted(std::string_view key, T fallback) {
        std::optional<T> value = optional<T>(key);
        return value ? std::move(*value) : std::move(fallback);
    }

    // Never fails the object: missing, null or refused by T's rule gives absent.
    template <class T>
    std::optional<T> lenient(std::string_view key) {
        const nlohmann::json* found = ok() ? member(key) : nullptr;
        if (found == nullptr) {
            return std::nullopt;
        }
        T out{};
        JsonError ignored;
        if (!JsonCodec<T>::read(*found, out, ignored)) {
            return std::nullopt;
        }
        return out;
    }

    // The raw member for rules of one's own; null when missing, when JSON null, or when the reader has
    // failed.
    const nlohmann::json* member(std::string_view key) const;

    bool ok() const { return !error_.has_value(); }
    const JsonError& error() const { return *error_; }

    // Fails the object unless it failed already; `error.memberPath` is taken relative to this object.
    void fail(JsonError error);

    // The decoded value when every read passed, else the first fault.
    template <class T>
    JsonResult<T> finish(T value) const {
        if (error_) {
            return veska::fail(*error_);
        }
        return JsonResult<T>(std::move(value));
    }

private:
    const nlohmann::json* find(std::string_view key) const;
    void failAt(std::string_view key, JsonError error);

    template <class T>
    bool readValue(std::string_view key, const nlohmann::json& value, T& out) {
        JsonError error;
        if (JsonCodec<T>::read(value, out, error)) {
            return true;
        }
        failAt(key, std::move(error));
        return false;
    }

    const nlohmann::json* object_ = nullptr;
    std::optional<JsonError> error_;
};

}  // namespace veska
