/*
 * Keeps the reader's state: the object it borrows and the first fault. Once a fault is stored,
 * member() returns null for every key.
 */
#include "VeskaCore/Support/JsonObjectReader.h"

namespace veska {

JsonObjectReader::JsonObjectReader(const nlohmann::json& value) {
    if (value.is_object()) {
        object_ = &value;
    } else {
        error_ = json_detail::typeMismatch("an object", value);
    }
}

// Returns a JSON null as found, so required() can tell a null member from a missing one; member()
// treats both as absent.
const nlohmann::json* JsonObjectReader::find(std::string_view key) const {
    if (object_ == nullptr) {
        return nullptr;
    }
    auto it = object_->find(key);
    return it == object_->end() ? nullptr : &*it;
}

const nlohmann::json* JsonObjectReader::member(std::string_view key) const {
    if (!ok()) {
        return nullptr;
    }
    const nlohmann::json* found = find(key);
    return found == nullptr || found->is_null() ? nullptr : found;
}

void JsonObjectReader::fail(JsonError error) {
    if (!error_) {
        error_ = std::move(error);
    }
}

void JsonObjectReader::failAt(std::string_view key, JsonError error) {
    json_detail::prefixMember(error.memberPath, key);
    fail(std::move(error));
}

}  // namespace veska
