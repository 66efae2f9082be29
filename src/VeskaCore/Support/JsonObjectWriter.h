#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "VeskaCore/Support/JsonCodec.h"
#include "VeskaCore/Support/JsonError.h"

namespace veska {

// Builds one JSON object with its members in the order they are written. Absent optionals are left out,
// never written as null. The first value that cannot be written (text that is not UTF-8, NaN or infinity)
// is kept as the error and the rest is skipped.
class JsonObjectWriter {
public:
    template <class T>
    JsonObjectWriter& field(std::string_view key, const T& value) {
        if (ok()) {
            nlohmann::ordered_json encoded;
            JsonError error;
            if (JsonCodec<T>::write(value, encoded, error)) {
                object_[std::string(key)] = std::move(encoded);
            } else {
                failAt(key, std::move(error));
            }
        }
        return *this;
    }

    template <class T>
    JsonObjectWriter& optionalField(std::string_view key, const std::optional<T>& value) {
        if (value) {
            field(key, *value);
        }
        return *this;
    }

    bool ok() const { return !error_.has_value(); }
    const JsonError& error() const { return *error_; }

    // The object, or the first fault.
    JsonResult<nlohmann::ordered_json> finish() &&;
    // The object as compact JSON text, or the first fault.
    JsonResult<std::string> toText() &&;

private:
    void failAt(std::string_view key, JsonError error);

    nlohmann::ordered_json object_ = nlohmann::ordered_json::object();
    std::optional<JsonError> error_;
};

}  // namespace veska
