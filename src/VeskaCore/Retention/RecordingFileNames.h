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

    // Whether a stem is one the take controller gives a recording of its own: a UUID in canonical form. The
    // start-up sweep removes only files so named, so files a person put in the folder are left alone.
    static bool isGeneratedStem(std::string_view stem);
    // Whether a folder entry is a temporary file AtomicFile::write left for a recording file of a generated
    // stem: ".<uuid>.s16le.tmp-XXXXXX" or ".<uuid>.json.tmp-XXXXXX", six letters or digits at the end.
    static bool isGeneratedTemporaryName(std::string_view name);

    // The name a file of a recording whose metadata cannot be read is kept under, out of the store's sight:
    // "<name>.unreadable-<stamp>".
    static constexpr std::string_view setAsideInfix = ".unreadable-";
    // Whether a folder entry is a file set aside so, of a samples or metadata file of a generated stem.
    static bool isSetAsideName(std::string_view name);
};

}  // namespace veska
