#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "VeskaUiModel/Defaults/KeyValueStore.h"

namespace veska {

// A key-value domain kept as one JSON object in `<folder>/<domain>.json`, the application's stand-in for
// per-user preferences. Booleans and numbers are JSON values; data is {"text": …} when it is UTF-8 (so the
// stored settings stay readable) and {"base64": …} otherwise. Members of any other shape are kept untouched
// but read as absent.
//
// Privacy: the folder is created 0700 and every file written 0600, since the domain holds dictated text; at
// open, a domain file readable by others loses that access (an existing folder keeps its owner's mode). Opening the
// store removes the temporary files a killed writer left in the folder (older than this process, under the domain's
// lock). The domain file, when it is not a regular file (a FIFO, a device), reads as absent and every write fails,
// without waiting on it. Processes: a write takes an exclusive lock (flock on `.<domain>.lock`), re-reads the file,
// applies its changes and replaces the file atomically (AtomicFile), so two instances never tear the file or lose each
// other's keys; for one key the last writer wins. Reads take no lock and see the last complete file.
// A file that is not a JSON object is never overwritten in place: the next write moves it to
// `<domain>.json.unreadable-<UTC time>`, reports that through the log callback and starts afresh.
// Threads: one thread at a time per instance; blocking file I/O.
class JsonFileKeyValueStore final : public KeyValueStore {
public:
    // The domain of a normal run and the one test runs use; only the latter may be removed.
    static constexpr std::string_view standardDomain = "defaults";
    static constexpr std::string_view testDomain = "defaults-test";

    using LogLine = std::function<void(std::string_view line)>;
    // Replaces a file's whole content; AtomicFile::write unless a test injects a failure.
    using FileWriter =
        std::function<Result<Ok, FileError>(const std::filesystem::path& path, std::string_view contents, mode_t mode)>;

    // Creates the folder (and missing parents) with mode 0700 when needed and removes leftover temporary files;
    // does not read the file. A domain
    // name is letters, digits, ".", "_" and "-" and does not start with "."; anything else is refused
    // (EINVAL).
    static Result<std::unique_ptr<JsonFileKeyValueStore>, FileError> open(std::filesystem::path folder,
                                                                          std::string_view domain, LogLine log = {},
                                                                          FileWriter writer = {});

    // "$XDG_CONFIG_HOME/Veska" (or "~/.config/Veska"); absent without a usable home folder.
    static std::optional<std::filesystem::path> defaultFolder();

    // Deletes the test domain's file (and its lock file) by exact name. A missing file is success. There is
    // deliberately no way to remove another domain.
    static Result<Ok, FileError> removeTestDomain(const std::filesystem::path& folder);

    const std::filesystem::path& filePath() const { return file_; }

    std::optional<KeyValue> value(std::string_view key) const override;
    std::vector<std::string> keys() const override;
    Result<Ok, FileError> apply(std::span<const KeyValueChange> changes) override;
    // The merge runs under the domain's lock, on the file as it is then.
    Result<Ok, FileError> applyMerged(const Merge& merge) override;

private:
    // Under the lock: re-reads the file, applies what `changesFor` makes of it and replaces the file.
    Result<Ok, FileError> writeLocked(const Merge& changesFor);
    void tidyAtOpen();
    JsonFileKeyValueStore(std::filesystem::path folder, std::string_view domain, LogLine log, FileWriter writer);

    std::filesystem::path folder_;
    std::filesystem::path file_;
    std::filesystem::path lockFile_;
    LogLine log_;
    FileWriter writer_;
};

}  // namespace veska
