/*
 * Wraps nlohmann's parser and serialiser so that their exceptions come back as JsonError values:
 * corruptData from reading, invalidValue from writing. The two dump functions differ only in their
 * indentation.
 */
#include "VeskaCore/Support/Json.h"

namespace veska {
namespace {

// nlohmann prefixes its messages with "[json.exception.<kind>.<id>] "; the rest reads well on its own.
std::string withoutExceptionTag(const char* message) {
    std::string_view text(message);
    if (text.starts_with("[json.exception.")) {
        // Without a closing "] " the message stays whole. "[json.exception.type_error.316] invalid
        // UTF-8 byte" becomes "invalid UTF-8 byte".
        if (auto close = text.find("] "); close != std::string_view::npos) {
            text.remove_prefix(close + 2);
        }
    }
    return std::string(text);
}

}  // namespace

JsonResult<nlohmann::json> parseJson(std::string_view bytes) {
    // Checked before parsing, so bad encoding gives this one fixed message instead of the parser's
    // own.
    if (!unicode::isValidUtf8(bytes)) {
        return fail(JsonError{JsonError::Kind::corruptData, "Invalid UTF-8 string", {}});
    }
    try {
        return nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, /*allow_exceptions=*/true,
                                     /*ignore_comments=*/false);
    } catch (const nlohmann::json::exception& error) {
        return fail(JsonError{JsonError::Kind::corruptData, withoutExceptionTag(error.what()), {}});
    }
}

JsonResult<std::string> dumpJson(const nlohmann::ordered_json& document) {
    try {
        // An indent of -1 selects the single-line form. The strict handler throws on invalid UTF-8
        // rather than replacing or dropping bytes, and the catch below turns that into an error.
        return document.dump(-1, ' ', /*ensure_ascii=*/false, nlohmann::ordered_json::error_handler_t::strict);
    } catch (const nlohmann::json::exception& error) {
        return fail(JsonError{JsonError::Kind::invalidValue, withoutExceptionTag(error.what()), {}});
    }
}

JsonResult<std::string> dumpJsonIndented(const nlohmann::ordered_json& document) {
    try {
        return document.dump(2, ' ', /*ensure_ascii=*/false, nlohmann::ordered_json::error_handler_t::strict);
    } catch (const nlohmann::json::exception& error) {
        return fail(JsonError{JsonError::Kind::invalidValue, withoutExceptionTag(error.what()), {}});
    }
}

}  // namespace veska
