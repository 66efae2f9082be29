/*
 * Reduces one message payload to a single JSON line fit for a trace. The line copies short
 * identifiers, numbers and booleans from listed members and gives other listed strings only as
 * byte counts. line() walks the top-level members and tests each key against three sets that share
 * no name, and isToken() decides whether a string may be copied. A member found in none of the
 * sets leaves no mark.
 */
#include "VeskaHubTrace/WireTrace.h"

#include "VeskaCore/Support/Json.h"

namespace veska {

const std::set<std::string, std::less<>>& WireTrace::tokenFields() {
    static const std::set<std::string, std::less<>> fields = {"type", "takeId", "how", "kind", "version"};
    return fields;
}

const std::set<std::string, std::less<>>& WireTrace::scalarFields() {
    static const std::set<std::string, std::less<>> fields = {"ok", "late", "n", "canInsert"};
    return fields;
}

const std::set<std::string, std::less<>>& WireTrace::lengthOnlyFields() {
    static const std::set<std::string, std::less<>> fields = {"error"};
    return fields;
}

// Works on bytes. Each byte of a non-ASCII UTF-8 character falls outside the allowed ranges, so
// one accented letter or one space refuses the whole value.
bool WireTrace::isToken(std::string_view value) {
    if (value.empty() || value.size() > 64) {
        return false;
    }
    for (char c : value) {
        const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                             c == '.' || c == ':' || c == '_';
        if (!allowed) {
            return false;
        }
    }
    return true;
}

std::string WireTrace::line(std::string_view direction, std::string_view payload, std::int64_t ms) {
    // An empty string is the failure signal here and in the catch below. A payload that does not
    // parse still yields a line.
    if (!unicode::isValidUtf8(direction)) {
        return {};
    }
    // nlohmann::json keeps object members sorted by name, which gives the sorted keys of the line.
    nlohmann::json out = nlohmann::json::object();
    out["dir"] = std::string(direction);
    out["length"] = payload.size();
    out["t"] = ms;
    JsonResult<nlohmann::json> document = parseJson(payload);
    if (!document || !document->is_object()) {
        out["undecodable"] = true;
    } else {
        for (const auto& [key, value] : document->items()) {
            if (tokenFields().contains(key) && value.is_string()) {
                const auto& text = value.get_ref<const std::string&>();
                if (isToken(text)) {
                    out[key] = text;
                } else {
                    // For example "how": "two words" contains a space, so it becomes "howLength":
                    // 9.
                    out[key + "Length"] = text.size();
                }
            } else if (scalarFields().contains(key) && (value.is_number() || value.is_boolean())) {
                out[key] = value;
            } else if (lengthOnlyFields().contains(key) && value.is_string()) {
                out[key + "Length"] = value.get_ref<const std::string&>().size();
            }
        }
    }
    std::string text;
    try {
        // Indent -1 keeps the output on one line, and the strict handler throws on invalid UTF-8
        // instead of replacing it.
        text = out.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
    } catch (const nlohmann::json::exception&) {
        return {};
    }
    // A solidus can only stand inside a string in JSON text, so escaping every one is safe.
    std::string line;
    line.reserve(text.size());
    for (char c : text) {
        if (c == '/') {
            line += '\\';
        }
        line += c;
    }
    return line;
}

std::vector<std::string> FrameSplitter::push(std::string_view data) { return splitter_.push(data); }

}  // namespace veska
