/*
 * Builds the manifest text for one host path: json() turns away a path that is not absolute, then
 * has the JSON writer put the fixed fields and the path into one object.
 */
#include "VeskaUiModel/HostManifest/ChromeHostManifest.h"

#include <vector>

#include "VeskaCore/Support/Json.h"

namespace veska {

std::optional<std::string> ChromeHostManifest::json(std::string_view hostPath) {
    // The empty test comes first because front() on an empty view is undefined.
    if (hostPath.empty() || hostPath.front() != '/') {
        return std::nullopt;
    }
    JsonObjectWriter writer;
    writer.field("allowed_origins", std::vector<std::string>{std::string(allowedOrigin)})
        .field("description", std::string(description))
        .field("name", std::string(name))
        .field("path", std::string(hostPath))
        .field("type", std::string(type));
    JsonResult<std::string> text = std::move(writer).toText();
    if (!text) {
        return std::nullopt;
    }
    return std::move(*text);
}

}  // namespace veska
