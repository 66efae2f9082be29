#include "VeskaCore/Retention/RecordingFileNames.h"

namespace veska {
namespace {

// The stem of a visible entry whose extension is exactly `extension` (case-sensitive).
std::optional<std::string_view> stemWithExtension(std::string_view name, std::string_view extension) {
    if (name.empty() || name.front() == '.') {
        return std::nullopt;
    }
    std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || name.substr(dot + 1) != extension) {
        return std::nullopt;
    }
    return name.substr(0, dot);
}

}  // namespace

bool RecordingFileNames::isUsableId(const RecordingID& id) {
    std::string_view text = id.rawValue;
    return text != "." && text != ".." && text.find('/') == std::string_view::npos &&
           text.find('\0') == std::string_view::npos;
}

std::string RecordingFileNames::samplesFileName(const RecordingID& id) {
    std::string name = id.rawValue;
    name += '.';
    name += samplesExtension;
    return name;
}

std::string RecordingFileNames::metadataFileName(const RecordingID& id) {
    std::string name = id.rawValue;
    name += '.';
    name += metadataExtension;
    return name;
}

bool RecordingFileNames::isMetadataFileName(std::string_view name) {
    return stemWithExtension(name, metadataExtension).has_value();
}

std::optional<std::string_view> RecordingFileNames::samplesStem(std::string_view name) {
    return stemWithExtension(name, samplesExtension);
}

}  // namespace veska
