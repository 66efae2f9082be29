#pragma once

#include <string>

namespace veska {

// Why an export archive could not be built. The formats have fixed-width fields; rather than wrap a count or
// an offset (which would leave a corrupt archive that still reports success), the build stops with one of
// these. `message` is an English sentence for the diagnostic log.
struct ExportError {
    enum class Kind {
        tooManyEntries,    // more files than the 16-bit entry count can hold
        nameTooLong,       // an entry name longer than the 16-bit name length can hold
        entryTooLarge,     // one file's data past the 32-bit size field
        archiveTooLarge,   // an entry offset or the central directory past the 32-bit offset fields
        recordingTooLong,  // a recording past the WAV header's 32-bit sizes
        dateOutOfRange,    // a date after the last year the DOS date field can hold (2107)
    };

    Kind kind;
    std::string message;

    friend bool operator==(const ExportError&, const ExportError&) = default;
};

}  // namespace veska
