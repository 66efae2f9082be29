#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "VeskaCore/Support/Json.h"

namespace veska {

// JSON rule for an object whose every member is a record of type T, keyed by text. A source file that reads or
// writes such a map specialises JsonCodec for it:
//     template <> struct JsonCodec<std::map<std::string, T>> : JsonRecordMapCodec<T> {};
template <class T>
struct JsonRecordMapCodec {
    static bool read(const nlohmann::json& value, std::map<std::string, T>& out, JsonError& error) {
        if (!value.is_object()) {
            error = json_detail::typeMismatch("an object", value);
            return false;
        }
        out.clear();
        for (const auto& [key, element] : value.items()) {
            T record{};
            if (!JsonCodec<T>::read(element, record, error)) {
                json_detail::prefixMember(error.memberPath, key);
                return false;
            }
            out.insert_or_assign(key, std::move(record));
        }
        return true;
    }

    static bool write(const std::map<std::string, T>& value, nlohmann::ordered_json& out, JsonError& error) {
        out = nlohmann::ordered_json::object();
        for (const auto& [key, record] : value) {
            nlohmann::ordered_json element;
            if (!JsonCodec<std::string>::write(key, element, error) || !JsonCodec<T>::write(record, element, error)) {
                json_detail::prefixMember(error.memberPath, key);
                return false;
            }
            out[key] = std::move(element);
        }
        return true;
    }
};

}  // namespace veska
