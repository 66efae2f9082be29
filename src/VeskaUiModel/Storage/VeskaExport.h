#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "VeskaCore/Retention/StorageOption.h"
#include "VeskaCore/Support/Result.h"
#include "VeskaUiModel/Dictation/DictationEntry.h"
#include "VeskaUiModel/Storage/ExportError.h"
#include "VeskaUiModel/Storage/NamedFile.h"

namespace veska {

// What the export archive holds and how its files are named and encoded: the dictation log as JSON and as plain
// text and, when the user keeps audio, every saved recording as a WAV file. Pure functions; any thread. All time
// texts are in UTC and the Gregorian calendar, whatever the process locale or time zone.
struct VeskaExport {
    // One saved recording handed in for export: 16 kHz mono signed 16-bit samples.
    struct Recording {
        std::string id;
        std::chrono::system_clock::time_point createdAt;
        std::vector<std::int16_t> samples;

        friend bool operator==(const Recording&, const Recording&) = default;
    };

    static constexpr std::string_view jsonName = "veska-dictations.json";
    static constexpr std::string_view txtName = "veska-dictations.txt";
    static constexpr std::size_t wavHeaderSize = 44;
    // The most samples whose WAV sizes still fit the header's 32-bit fields (and a stored ZIP entry).
    static constexpr std::uint64_t maxWavSamples = (0xFFFFFFFEULL - wavHeaderSize) / 2;

    // "veska-export-" + stamp + ".zip".
    static std::string suggestedFileName(std::chrono::system_clock::time_point at);

    // In order: the log as JSON, the log as text and, only when `storage` keeps audio, one WAV file per recording,
    // oldest first (recordings made at the same moment keep the order given). Fails only for a recording too long
    // for a WAV file.
    static Result<std::vector<NamedFile>, ExportError> files(std::span<const DictationEntry> entries,
                                                             std::span<const Recording> recordings,
                                                             StorageOption storage);

    // The entries in the order given as one JSON array, indented, members sorted by key: appName (when there
    // is one), finishedAt (UTC, whole seconds, "Z"), id (upper-case UUID), latencyMs (when there is one), text,
    // uncertain, uncertainCount. "[]" if the entries cannot be encoded.
    static std::string json(std::span<const DictationEntry> entries);
    // One block per entry, blocks separated by a blank line: the minute text (and " · " + the application's
    // name when there is one), a line feed, the text, a line feed. No entries give an empty text.
    static std::string txt(std::span<const DictationEntry> entries);

    // StoredZip::make of files(), stamped with `at`.
    static Result<std::string, ExportError> archive(std::span<const DictationEntry> entries,
                                                    std::span<const Recording> recordings, StorageOption storage,
                                                    std::chrono::system_clock::time_point at);

    // 44-byte PCM header, then the samples least significant byte first. Fails only for a recording too long for
    // the header's sizes (over about 2.1 billion samples).
    static Result<std::string, ExportError> wav(std::span<const std::int16_t> samples, std::uint32_t sampleRate);

    // "audio/" + stamp of the creation time + "-" + safe id + ".wav".
    static std::string wavName(const Recording& recording);

    // "yyyyMMdd-HHmmss".
    static std::string stamp(std::chrono::system_clock::time_point time);
    // "yyyy-MM-dd HH:mm UTC".
    static std::string minuteText(std::chrono::system_clock::time_point time);
    // Every user-perceived character that is not a letter or number of any script, nor "-", becomes one "_";
    // so an id can never add a folder ("/") or climb out of one ("..") inside the archive.
    static std::string safeId(std::string_view id);
};

}  // namespace veska
