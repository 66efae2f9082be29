#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "VeskaCore/Retention/RecordingMeta.h"

namespace veska {

// The recordings of one folder, reached by blocking file-system calls: two files per recording,
// "<id>.s16le" (samples) and "<id>.json" (metadata). Nothing is cached; every call works on what the folder
// holds now, so several instances, in this process or another, may work on one folder at once. Writes are
// atomic whole-file replacements, so no reader sees a half-written file. The folder is made private (0700)
// when it is created and every file is written 0600.
//
// Failures are thrown as std::system_error (std::filesystem::filesystem_error for listings). Ids that could
// name something other than one entry of the folder ("/", NUL, ".", "..") are refused with EINVAL. Holds
// nothing but the path; FileManagerRecordingStore runs its calls one at a time on an actor.
class RecordingFolder {
public:
    explicit RecordingFolder(std::filesystem::path directory);

    const std::filesystem::path& directory() const { return directory_; }

    // Creates the folder and its missing parents, each 0700; something already there is left as it is.
    void create() const;

    // Writes the samples, then the metadata; a failure of either throws and leaves what was written before.
    // The file names come from `id`; `meta.id` is stored unchanged.
    void save(const RecordingID& id, std::span<const std::int16_t> audioSamples, const RecordingMeta& meta) const;

    // Every decodable metadata file, oldest `createdAt` first, ties in listing order; files that cannot be
    // read or decoded are skipped. No folder gives an empty list; a folder that cannot be listed throws.
    std::vector<RecordingMeta> list() const;

    // Removes both files of `id` where they exist; never fails.
    void remove(const RecordingID& id) const noexcept;

    // Removes every listed recording by its stored id, then every samples file left without a decodable
    // metadata file of the same stem, the files set aside by removeLeftovers() and every temporary file a killed
    // write left (older than this process), so no audio stays behind. Returns how many recordings were listed.
    // A listing failure throws before anything is removed.
    std::size_t removeAll() const;

    using LogLine = std::function<void(std::string_view line)>;

    // The start-up sweep, over files of the names the program gives its own recordings only (a UUID stem;
    // RecordingFileNames::isGeneratedStem), each judged only when last changed before `before` (so a save under
    // way elsewhere since then keeps its files): temporary files a crash or a kill left behind a save, and
    // samples files whose metadata file is missing, are removed. A samples file whose metadata file is there but
    // cannot be read or decoded (a torn write, another version's format) is no orphan: the pair is renamed
    // "<name>.unreadable-<UTC stamp>", out of the store's sight, and `log` gets one line for it. Never fails;
    // returns how many files were removed.
    std::size_t removeLeftovers(std::chrono::system_clock::time_point before, const LogLine& log = {}) const noexcept;

    // Absent when there is no samples file; an odd last byte is dropped.
    std::optional<std::vector<std::int16_t>> loadAudio(const RecordingID& id) const;

    // Absent when there is no metadata file; an undecodable one throws (EBADMSG).
    std::optional<RecordingMeta> loadMeta(const RecordingID& id) const;

private:
    // Every samples file without a decodable metadata file, and every set-aside file.
    void removeUnlisted() const noexcept;

    std::filesystem::path directory_;
};

}  // namespace veska
