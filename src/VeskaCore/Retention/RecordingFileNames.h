#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "VeskaCore/Retention/RecordingID.h"

namespace veska {

// How a recording's id becomes the names of its two files in the store's folder, and which folder
// entries the store reads back. Ids come from stored files too, so an id is checked before it names a file.
struct RecordingFileNames {
    static constexpr std::string_view samplesExtension = "s16le";
    static constexpr std::string_view metadataExtension = "json";

    // False for ids that would name something other than one entry of the folder: a text holding "/" or
    // NUL, ".", "..".
    static bool isUsableId(const RecordingID& id);

    static std::string samplesFileName(const RecordingID& id);
    static std::string metadataFileName(const RecordingID& id);

    // A folder entry is listed when it is not hidden and its extension is exactly "json".
    static bool isMetadataFileName(std::string_view name);
    // The stem of a visible samples file name ("abc" for "abc.s16le"); nothing for other names.
    static std::optional<std::string_view> samplesStem(std::string_view name);
};

}  // namespace veska
