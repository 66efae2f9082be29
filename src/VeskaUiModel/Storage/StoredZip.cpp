/*
 * Builds a ZIP archive in memory with its files stored uncompressed. make() converts the date, has
 * measure() check the limits and compute the size, then writes a local header, name and data for
 * each file while collecting the central directory in a second string. The directory and the end
 * record follow the last file. Because the checks come first, the narrowing casts in make() lose
 * nothing, and a failure returns an error before any archive bytes are written.
 */
#include "VeskaUiModel/Storage/StoredZip.h"

#include <zlib.h>

#include <algorithm>
#include <vector>

namespace veska {

namespace stored_zip_detail {

// ZIP fields are little-endian, so the low byte goes first whatever the host's byte order: 0x0800
// is written as 00 08.
void put16(std::string& out, std::uint16_t value) {
    out.push_back(static_cast<char>(value & 0xFF));
    out.push_back(static_cast<char>(value >> 8));
}

void put32(std::string& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) {
        out.push_back(static_cast<char>((value >> shift) & 0xFF));
    }
}

constexpr std::uint16_t kVersion = 20;
// Bit 11 of the general flags, which tells readers that names are UTF-8; the names are written as
// given, so callers must supply UTF-8.
constexpr std::uint16_t kUtf8NamesFlag = 0x0800;
constexpr std::uint16_t kStored = 0;

ExportError limitError(ExportError::Kind kind, std::string message) { return ExportError{kind, std::move(message)}; }

}  // namespace stored_zip_detail

std::uint32_t StoredZip::crc32(std::string_view data) {
    // The inner call with Z_NULL yields zlib's starting value. The crc32_z form takes a size_t
    // length, so a large file's length is not narrowed.
    const auto* bytes = reinterpret_cast<const Bytef*>(data.data());
    return static_cast<std::uint32_t>(::crc32_z(::crc32_z(0, Z_NULL, 0), bytes, data.size()));
}

Result<StoredZip::DosTimestamp, ExportError> StoredZip::dosTimestamp(std::chrono::system_clock::time_point date) {
    using namespace std::chrono;
    // floor rounds towards the past, so even before 1970 the time of day left after subtracting
    // the day is not negative. The result is UTC, with no time zone applied.
    const sys_seconds seconds = floor<std::chrono::seconds>(date);
    const sys_days day = floor<days>(seconds);
    const year_month_day calendar(day);
    const hh_mm_ss<std::chrono::seconds> clock(seconds - day);

    const int year = static_cast<int>(calendar.year());
    if (year > 2107) {
        return fail(stored_zip_detail::limitError(ExportError::Kind::dateOutOfRange,
                                                  "the date's year " + std::to_string(year) +
                                                      " is past 2107, the last year a ZIP time stamp can hold"));
    }
    // The year field counts from 1980. An earlier year is raised to 1980 with its month and day
    // kept, so 1975-06-10 becomes 1980-06-10.
    const int yearField = std::max(year, 1980) - 1980;
    const auto month = static_cast<unsigned>(calendar.month());
    const auto dayOfMonth = static_cast<unsigned>(calendar.day());
    DosTimestamp stamp;
    // Hours start at bit 11, minutes at bit 5, and seconds are halved to fit five bits, so an odd
    // second is rounded down. 13:45:30 gives 26624 + 1440 + 15 = 28079.
    stamp.time = static_cast<std::uint16_t>(clock.hours().count() * 2048 + clock.minutes().count() * 32 +
                                            clock.seconds().count() / 2);
    // The year starts at bit 9 and the month at bit 5: 2024-03-15 gives 44 * 512 + 3 * 32 + 15 =
    // 22639.
    stamp.date = static_cast<std::uint16_t>(static_cast<unsigned>(yearField) * 512 + month * 32 + dayOfMonth);
    return stamp;
}

// Works from sizes alone, so the limits can be checked without the file contents. One file with a
// 5-byte name and 10 bytes of data needs 45 bytes locally, 51 in the directory and 22 for the end
// record, 118 in all.
Result<std::uint64_t, ExportError> StoredZip::measure(std::span<const EntrySize> entries) {
    using stored_zip_detail::limitError;
    if (entries.size() > maxEntries) {
        return fail(limitError(ExportError::Kind::tooManyEntries,
                               "the archive would hold " + std::to_string(entries.size()) +
                                   " files; a ZIP archive without ZIP64 holds at most " + std::to_string(maxEntries)));
    }
    // Summed in 64 bits so that a total past the 32-bit limit is seen rather than wrapped.
    std::uint64_t localLength = 0;
    std::uint64_t centralLength = 0;
    for (const EntrySize& entry : entries) {
        if (entry.nameBytes > maxNameBytes) {
            return fail(
                limitError(ExportError::Kind::nameTooLong, "a file name of " + std::to_string(entry.nameBytes) +
                                                               " bytes is longer than a ZIP entry name can be"));
        }
        if (entry.dataBytes > maxFieldValue) {
            return fail(limitError(ExportError::Kind::entryTooLarge,
                                   "a file of " + std::to_string(entry.dataBytes) +
                                       " bytes is too large for a ZIP archive without ZIP64"));
        }
        // The entry's own offset is the length so far; it must fit before the entry is added.
        if (localLength > maxFieldValue) {
            return fail(limitError(ExportError::Kind::archiveTooLarge,
                                   "the archive would pass 4 GiB, the most a ZIP archive without ZIP64 can hold"));
        }
        localLength += localHeaderSize + entry.nameBytes + entry.dataBytes;
        centralLength += centralHeaderSize + entry.nameBytes;
    }
    // The local length is also the directory's offset, and the central length its size; the end
    // record stores both in 32-bit fields.
    if (localLength > maxFieldValue || centralLength > maxFieldValue) {
        return fail(limitError(ExportError::Kind::archiveTooLarge,
                               "the archive would pass 4 GiB, the most a ZIP archive without ZIP64 can hold"));
    }
    return localLength + centralLength + endRecordSize;
}

Result<std::string, ExportError> StoredZip::make(std::span<const NamedFile> files,
                                                 std::chrono::system_clock::time_point date) {
    using stored_zip_detail::kStored;
    using stored_zip_detail::kUtf8NamesFlag;
    using stored_zip_detail::kVersion;
    using stored_zip_detail::put16;
    using stored_zip_detail::put32;

    Result<DosTimestamp, ExportError> stamp = dosTimestamp(date);
    if (!stamp) {
        return fail(stamp.error());
    }
    std::vector<EntrySize> sizes;
    sizes.reserve(files.size());
    for (const NamedFile& file : files) {
        sizes.push_back({file.name.size(), file.data.size()});
    }
    Result<std::uint64_t, ExportError> total = measure(sizes);
    if (!total) {
        return fail(total.error());
    }

    // Sized once: an export of long recordings runs to hundreds of megabytes, and regrowing would copy it.
    std::string archive;
    archive.reserve(static_cast<std::size_t>(*total));
    std::size_t centralLength = 0;
    for (const EntrySize& size : sizes) {
        centralLength += centralHeaderSize + static_cast<std::size_t>(size.nameBytes);
    }
    std::string central;
    central.reserve(centralLength);
    for (const NamedFile& file : files) {
        // Taken before the header is appended, since the directory entry must point at the
        // header's first byte.
        const auto offset = static_cast<std::uint32_t>(archive.size());
        const std::uint32_t crc = crc32(file.data);
        const auto dataLength = static_cast<std::uint32_t>(file.data.size());
        const auto nameLength = static_cast<std::uint16_t>(file.name.size());

        put32(archive, localHeaderSignature);
        put16(archive, kVersion);
        put16(archive, kUtf8NamesFlag);
        put16(archive, kStored);
        put16(archive, stamp->time);
        put16(archive, stamp->date);
        put32(archive, crc);
        // Compressed and uncompressed size are the same number because the data is stored as is.
        put32(archive, dataLength);
        put32(archive, dataLength);
        put16(archive, nameLength);
        put16(archive, 0);
        archive += file.name;
        archive += file.data;

        put32(central, centralHeaderSignature);
        // The directory entry has two version fields, the one that made the archive and the one
        // needed to read it; the local header has only the second.
        put16(central, kVersion);
        put16(central, kVersion);
        put16(central, kUtf8NamesFlag);
        put16(central, kStored);
        put16(central, stamp->time);
        put16(central, stamp->date);
        put32(central, crc);
        put32(central, dataLength);
        put32(central, dataLength);
        put16(central, nameLength);
        put16(central, 0);  // extra field length
        put16(central, 0);  // comment length
        put16(central, 0);  // disk number start
        put16(central, 0);  // internal attributes
        put32(central, 0);  // external attributes
        // Readers find the file through this offset. After a first entry with a 5-byte name and 10
        // bytes of data, the second one's is 45.
        put32(central, offset);
        central += file.name;
    }
    // Must be read before the directory is appended, while the archive's length is still where the
    // directory starts.
    const auto centralOffset = static_cast<std::uint32_t>(archive.size());
    const auto entryCount = static_cast<std::uint16_t>(files.size());
    archive += central;
    put32(archive, endRecordSignature);
    // Both disk numbers are zero and the entry count is written twice, for this disk and in total,
    // as the archive is a single piece. With no files, this record is the whole archive.
    put16(archive, 0);
    put16(archive, 0);
    put16(archive, entryCount);
    put16(archive, entryCount);
    put32(archive, static_cast<std::uint32_t>(central.size()));
    put32(archive, centralOffset);
    put16(archive, 0);
    return archive;
}

}  // namespace veska
