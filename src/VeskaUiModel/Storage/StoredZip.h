#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "VeskaCore/Support/Result.h"
#include "VeskaUiModel/Storage/ExportError.h"
#include "VeskaUiModel/Storage/NamedFile.h"

namespace veska {

// A ZIP writer for the export archive: every entry stored uncompressed with a UTF-8 name and one shared time
// stamp; no extra fields, data descriptors, comments or ZIP64 records. Pure functions; any thread.
//
// Limits: the classic format's fields are 16 and 32 bits wide, and their all-ones values announce ZIP64 records
// to readers. So an archive of more than 65,534 entries, a name over 65,535 bytes, an entry of 4 GiB − 1 bytes or
// more, an entry offset or central directory reaching 4 GiB − 1, or a date after 2107 is refused with an
// ExportError instead of being written wrong.
struct StoredZip {
    static constexpr std::uint32_t maxEntries = 0xFFFE;
    static constexpr std::uint64_t maxNameBytes = 0xFFFF;
    static constexpr std::uint64_t maxFieldValue = 0xFFFFFFFE;

    static constexpr std::uint32_t localHeaderSignature = 0x04034B50;
    static constexpr std::uint32_t centralHeaderSignature = 0x02014B50;
    static constexpr std::uint32_t endRecordSignature = 0x06054B50;
    static constexpr std::size_t localHeaderSize = 30;
    static constexpr std::size_t centralHeaderSize = 46;
    static constexpr std::size_t endRecordSize = 22;

    // Time and date fields as the DOS format writes them, taken in UTC.
    struct DosTimestamp {
        std::uint16_t time = 0;
        std::uint16_t date = 0;
        friend bool operator==(const DosTimestamp&, const DosTimestamp&) = default;
    };

    // The archive of `files` in order, every entry stamped with `date`.
    static Result<std::string, ExportError> make(std::span<const NamedFile> files,
                                                 std::chrono::system_clock::time_point date);

    // The archive's length for entries of these name and data lengths, or the limit it would break. Lets the
    // limits be checked (and tested) without holding gigabytes.
    struct EntrySize {
        std::uint64_t nameBytes = 0;
        std::uint64_t dataBytes = 0;
    };
    static Result<std::uint64_t, ExportError> measure(std::span<const EntrySize> entries);

    // Two-second resolution; a year before 1980 is written as 1980 with month and day kept; a year after 2107
    // cannot be written.
    static Result<DosTimestamp, ExportError> dosTimestamp(std::chrono::system_clock::time_point date);

    // CRC-32 of ISO 3309 as ZIP uses it (reflected polynomial 0xEDB88320); empty data gives 0.
    static std::uint32_t crc32(std::string_view data);
};

}  // namespace veska
