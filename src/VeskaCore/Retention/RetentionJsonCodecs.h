#pragma once

// How the retention values appear in JSON (the settings record stores a StorageOption): the raw value as a
// string. Any other string is corrupt data; any other JSON type is a type mismatch.

#include <optional>
#include <string>

#include "VeskaCore/Retention/RetentionPolicy.h"
#include "VeskaCore/Retention/StorageOption.h"
#include "VeskaCore/Support/JsonCodec.h"

namespace veska {

namespace retention_json_detail {

template <class Value>
bool readRawValue(const nlohmann::json& json, Value& out, JsonError& error) {
    if (!json.is_string()) {
        error = json_detail::typeMismatch("a string", json);
        return false;
    }
    const std::optional<Value> value = Value::fromRawValue(json.get_ref<const std::string&>());
    if (!value) {
        error = {JsonError::Kind::corruptData, "unknown value \"" + json.get<std::string>() + "\"", {}};
        return false;
    }
    out = *value;
    return true;
}

}  // namespace retention_json_detail

template <>
struct JsonCodec<RetentionPolicy> {
    static bool read(const nlohmann::json& json, RetentionPolicy& out, JsonError& error) {
        return retention_json_detail::readRawValue(json, out, error);
    }
    static bool write(RetentionPolicy value, nlohmann::ordered_json& out, JsonError&) {
        out = std::string(value.rawValue());
        return true;
    }
};

template <>
struct JsonCodec<StorageOption> {
    static bool read(const nlohmann::json& json, StorageOption& out, JsonError& error) {
        return retention_json_detail::readRawValue(json, out, error);
    }
    static bool write(StorageOption value, nlohmann::ordered_json& out, JsonError&) {
        out = std::string(value.rawValue());
        return true;
    }
};

}  // namespace veska
