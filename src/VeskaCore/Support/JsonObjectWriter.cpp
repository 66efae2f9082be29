/*
 * Records the writer's first fault and hands over the result, which is either that fault or the
 * finished object.
 */
#include "VeskaCore/Support/JsonObjectWriter.h"

#include "VeskaCore/Support/Json.h"

namespace veska {

void JsonObjectWriter::failAt(std::string_view key, JsonError error) {
    // An invalid key cannot go into the path, so a fault about the name replaces the value's own.
    if (!unicode::isValidUtf8(key)) {
        error = {JsonError::Kind::invalidValue, "member name is not valid UTF-8", {}};
    } else {
        json_detail::prefixMember(error.memberPath, key);
    }
    if (!error_) {
        error_ = std::move(error);
    }
}

// Moves the object out, which leaves the writer spent.
JsonResult<nlohmann::ordered_json> JsonObjectWriter::finish() && {
    if (error_) {
        return fail(*error_);
    }
    return JsonResult<nlohmann::ordered_json>(std::move(object_));
}

JsonResult<std::string> JsonObjectWriter::toText() && {
    if (error_) {
        return fail(*error_);
    }
    return dumpJson(object_);
}

}  // namespace veska
