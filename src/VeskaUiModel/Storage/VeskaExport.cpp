/*
 * Turns the dictation log and saved recordings into the bytes and names of an export archive. The
 * path runs from archive() to files(), which encodes the log twice, as JSON and as text, and, if
 * the storage option keeps audio, wraps each recording in a WAV header; StoredZip::make then packs
 * the result. Every time text goes through one UTC breakdown, so file names and log lines agree on
 * the moment they show. There is no shared state and no required call order. A log that cannot be
 * encoded becomes an empty JSON array, while a WAV or ZIP limit comes back as an ExportError.
 */
#include "VeskaUiModel/Storage/VeskaExport.h"

#include <algorithm>
#include <charconv>

#include "VeskaCore/Model/AudioFrame.h"
#include "VeskaCore/Support/Iso8601Date.h"
#include "VeskaCore/Support/Json.h"
#include "VeskaCore/Support/Unicode.h"
#include "VeskaUiModel/Storage/StoredZip.h"

namespace veska {

namespace veska_export_detail {

// Calendar and clock parts of one moment; the wide signed types match what the chrono counts
// return and what appendPadded takes.
struct UtcFields {
    long long year = 0;
    unsigned month = 1;
    unsigned day = 1;
    long long hour = 0;
    long long minute = 0;
    long long second = 0;
};

// Splits a moment into UTC parts without the C library's time functions, so neither the time zone
// nor the locale plays a part.
UtcFields utcFields(std::chrono::system_clock::time_point time) {
    using namespace std::chrono;
    // Rounds down rather than toward zero, which matters before 1970: half a second before the
    // epoch becomes second −1, so the day below is 1969-12-31 and the clock reads 23:59:59.
    // Truncation would move that moment forward into 1970.
    const sys_seconds seconds = floor<std::chrono::seconds>(time);
    const sys_days day = floor<days>(seconds);
    const year_month_day calendar(day);
    // The day was floored too, so this difference lies from 0 up to, but not including, 24 hours
    // and the clock parts are never negative.
    const hh_mm_ss<std::chrono::seconds> clock(seconds - day);
    return UtcFields{static_cast<int>(calendar.year()),
                     static_cast<unsigned>(calendar.month()),
                     static_cast<unsigned>(calendar.day()),
                     clock.hours().count(),
                     clock.minutes().count(),
                     clock.seconds().count()};
}

// Zero-padded to `width` digits, with a leading "-" for negative years.
void appendPadded(std::string& out, long long value, int width) {
    // The sign is written first and does not count toward the width: −5 at width 4 gives "-0005".
    if (value < 0) {
        out += '-';
        value = -value;
    }
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    const auto digits = static_cast<int>(result.ptr - buffer);
    // Only pads, never cuts: 7 at width 2 gives "07", while a five-digit year at width 4 keeps all
    // its digits.
    for (int i = digits; i < width; ++i) {
        out += '0';
    }
    out.append(buffer, result.ptr);
}

// Appends the low byte first whatever the machine's own byte order, as WAV headers need: 0x1234
// becomes the bytes 34 12.
void put16(std::string& out, std::uint16_t value) {
    out.push_back(static_cast<char>(value & 0xFF));
    out.push_back(static_cast<char>(value >> 8));
}

// The shifts 0, 8, 16 and 24 emit the four bytes from lowest to highest, so 0x00007D00 becomes 00
// 7D 00 00.
void put32(std::string& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) {
        out.push_back(static_cast<char>((value >> shift) & 0xFF));
    }
}

// Builds one log entry as a JSON object. On failure it clears `ok` and returns a JSON null, which
// the caller must not keep; `ok` is never set to true here, so the caller has to start with true.
nlohmann::ordered_json entryObject(const DictationEntry& entry, bool& ok) {
    JsonObjectWriter writer;
    // The calls stand in alphabetical order of their keys because ordered_json keeps insertion
    // order; a new field has to go in its sorted place.
    writer.optionalField("appName", entry.appName)
        .field("finishedAt", Iso8601Date::format(entry.finishedAt))
        .field("id", entry.id.text())
        .optionalField("latencyMs", entry.latencyMs)
        .field("text", entry.text)
        .field("uncertain", entry.uncertain)
        .field("uncertainCount", entry.uncertainCount);
    JsonResult<nlohmann::ordered_json> object = std::move(writer).finish();
    if (!object) {
        ok = false;
        return nullptr;
    }
    return *std::move(object);
}

}  // namespace veska_export_detail

std::string VeskaExport::stamp(std::chrono::system_clock::time_point time) {
    using veska_export_detail::appendPadded;
    const veska_export_detail::UtcFields fields = veska_export_detail::utcFields(time);
    std::string text;
    appendPadded(text, fields.year, 4);
    appendPadded(text, fields.month, 2);
    appendPadded(text, fields.day, 2);
    text += '-';
    appendPadded(text, fields.hour, 2);
    appendPadded(text, fields.minute, 2);
    appendPadded(text, fields.second, 2);
    return text;
}

std::string VeskaExport::minuteText(std::chrono::system_clock::time_point time) {
    using veska_export_detail::appendPadded;
    const veska_export_detail::UtcFields fields = veska_export_detail::utcFields(time);
    std::string text;
    appendPadded(text, fields.year, 4);
    text += '-';
    appendPadded(text, fields.month, 2);
    text += '-';
    appendPadded(text, fields.day, 2);
    text += ' ';
    appendPadded(text, fields.hour, 2);
    text += ':';
    appendPadded(text, fields.minute, 2);
    text += " UTC";
    return text;
}

std::string VeskaExport::json(std::span<const DictationEntry> entries) {
    // Made an array explicitly, since a default-constructed value would be null and an empty log
    // would then not be written as an array.
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    bool ok = true;
    for (const DictationEntry& entry : entries) {
        // One entry that fails to encode gives up the whole log, so a reader never gets a list
        // with a null or a gap in it.
        array.push_back(veska_export_detail::entryObject(entry, ok));
        if (!ok) {
            return "[]";
        }
    }
    JsonResult<std::string> text = dumpJsonIndented(array);
    return text ? *std::move(text) : std::string("[]");
}

std::string VeskaExport::txt(std::span<const DictationEntry> entries) {
    std::string text;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const DictationEntry& entry = entries[i];
        // The previous block already ended in a line feed, so this second one makes the blank
        // line; the text neither starts nor ends with a blank line of its own.
        if (i > 0) {
            text += '\n';
        }
        text += minuteText(entry.finishedAt);
        // An application name that is present but empty is treated as absent, so no dangling
        // separator follows the time.
        if (entry.appName && !entry.appName->empty()) {
            text += " \u00B7 ";
            text += *entry.appName;
        }
        text += '\n';
        text += entry.text;
        text += '\n';
    }
    return text;
}

Result<std::vector<NamedFile>, ExportError> VeskaExport::files(std::span<const DictationEntry> entries,
                                                               std::span<const Recording> recordings,
                                                               StorageOption storage) {
    std::vector<NamedFile> files;
    files.push_back({std::string(jsonName), json(entries)});
    files.push_back({std::string(txtName), txt(entries)});
    // Returns before the recordings are looked at, so an overlong recording cannot fail an export
    // that leaves audio out.
    if (!storage.keepsAudio()) {
        return files;
    }
    // Pointers are sorted instead of the recordings, which are read-only here and carry their
    // samples; they stay valid because the caller's span outlives this call.
    std::vector<const Recording*> ordered;
    ordered.reserve(recordings.size());
    for (const Recording& recording : recordings) {
        ordered.push_back(&recording);
    }
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const Recording* a, const Recording* b) { return a->createdAt < b->createdAt; });
    for (const Recording* recording : ordered) {
        // A single recording that cannot be written fails the whole export; the files gathered so
        // far are dropped.
        Result<std::string, ExportError> bytes = wav(recording->samples, AudioFrame::sampleRate);
        if (!bytes) {
            return fail(bytes.error());
        }
        files.push_back({wavName(*recording), *std::move(bytes)});
    }
    return files;
}

Result<std::string, ExportError> VeskaExport::archive(std::span<const DictationEntry> entries,
                                                      std::span<const Recording> recordings, StorageOption storage,
                                                      std::chrono::system_clock::time_point at) {
    // All files are held in memory while the archive is built from them, so peak use is roughly
    // twice the exported size.
    Result<std::vector<NamedFile>, ExportError> named = files(entries, recordings, storage);
    if (!named) {
        return fail(named.error());
    }
    return StoredZip::make(*named, at);
}

std::string VeskaExport::suggestedFileName(std::chrono::system_clock::time_point at) {
    return "veska-export-" + stamp(at) + ".zip";
}

// Works on whole grapheme clusters: "a-b/c" becomes "a-b_c" and ".." becomes "__". An empty id
// gives an empty text.
std::string VeskaExport::safeId(std::string_view id) {
    std::string safe;
    safe.reserve(id.size());
    for (const std::string_view cluster : unicode::graphemeClusters(id)) {
        // A character counts by its first scalar, so a letter with its combining marks stays whole.
        const char32_t first = unicode::decodeScalar(cluster, 0).scalar;
        // The hyphen must be the entire cluster; a hyphen carrying a combining mark is neither a
        // letter nor a number and is replaced.
        const bool kept = cluster == "-" || (first != unicode::kReplacementCharacter &&
                                             (unicode::isAlphabetic(first) || unicode::hasNumericType(first)));
        if (kept) {
            // Repaired, so the name stays valid UTF-8 (the archive flags its names as UTF-8).
            safe += unicode::decodeLossy(cluster);
        } else {
            safe += '_';
        }
    }
    return safe;
}

std::string VeskaExport::wavName(const Recording& recording) {
    return "audio/" + stamp(recording.createdAt) + "-" + safeId(recording.id) + ".wav";
}

Result<std::string, ExportError> VeskaExport::wav(std::span<const std::int16_t> samples, std::uint32_t sampleRate) {
    using veska_export_detail::put16;
    using veska_export_detail::put32;
    // Must come before the cast to 32 bits below. At the limit of 2,147,483,625 samples the data
    // takes 4,294,967,250 bytes and the whole file 4,294,967,294, which is exactly
    // StoredZip::maxFieldValue.
    if (samples.size() > maxWavSamples) {
        return fail(
            ExportError{ExportError::Kind::recordingTooLong,
                        "a recording of " + std::to_string(samples.size()) + " samples is too long for a WAV file"});
    }
    // Two bytes per sample keep this even, so the data chunk needs no RIFF padding byte.
    const auto dataBytes = static_cast<std::uint32_t>(samples.size() * 2);
    std::string bytes;
    bytes.reserve(wavHeaderSize + dataBytes);
    bytes += "RIFF";
    // The RIFF size leaves out the 8 bytes of the tag and of this field: one second at 16,000 Hz
    // has 32,000 data bytes, writes 32,036 here and makes a file of 32,044.
    put32(bytes, 36 + dataBytes);
    bytes += "WAVE";
    bytes += "fmt ";
    put32(bytes, 16);
    put16(bytes, 1);  // PCM
    put16(bytes, 1);  // channels
    put32(bytes, sampleRate);
    put32(bytes, sampleRate * 2);  // bytes per second
    put16(bytes, 2);               // bytes per frame
    put16(bytes, 16);              // bits per sample
    bytes += "data";
    put32(bytes, dataBytes);
    // Written in place rather than appended sample by sample: an export may hold hours of audio.
    bytes.resize(wavHeaderSize + dataBytes);
    // Taken after the resize, since growing a string may move its buffer; nothing may be appended
    // while this pointer is in use.
    char* out = bytes.data() + wavHeaderSize;
    for (const std::int16_t sample : samples) {
        // Going through the unsigned type keeps the bit pattern and makes the shift below bring in
        // zeros: −2 becomes 0xFFFE and is written as FE FF.
        const auto value = static_cast<std::uint16_t>(sample);
        *out++ = static_cast<char>(value & 0xFF);
        *out++ = static_cast<char>(value >> 8);
    }
    return bytes;
}

}  // namespace veska
