#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "VeskaCore/Support/Result.h"

namespace veska {

// A failed file-system step: the errno value and a message naming the step and the path, e.g.
// "rename /home/u/.local/share/Veska/a.json: Permission denied".
struct FileError {
    int errorNumber = 0;
    std::string message;

    friend bool operator==(const FileError&, const FileError&) = default;
};

// Replaces a file's content so that a reader or a crash sees either the old file or the whole new one.
struct AtomicFile {
    // Writes contents to a new temporary file in the target's folder, flushes it to disk, gives it exactly
    // `mode` (the umask does not apply), renames it over `path` and flushes the folder. On failure the target
    // is untouched and the temporary file is removed. The folder must exist. Blocking; any thread.
    static Result<Ok, FileError> write(const std::filesystem::path& path, std::string_view contents, mode_t mode);
    // The whole file's bytes, or nothing when it cannot be opened or read to its end or is not a regular file
    // (a FIFO or device planted under the name is refused without waiting for a peer). Blocking; any thread.
    static std::optional<std::string> read(const std::filesystem::path& path);

    // Whether a folder entry's name is one write() gives its temporary files: ".<name>.tmp-<suffix>".
    static bool isTemporaryName(std::string_view name);
    // Removes the temporary files a crashed or killed writer left in `folder`: entries named as write() names
    // them whose last change is older than `before`, so a write under way in another process that began after
    // `before` keeps its file. Folders are never removed; a missing folder removes nothing. Returns how many
    // were removed; never fails. Callers run it under the lock that orders their writers where there is one.
    static std::size_t removeLeftovers(const std::filesystem::path& folder,
                                       std::chrono::system_clock::time_point before);
    // When this process started (taken once, as the program loads): temporaries older than this belong to no
    // write of this run.
    static std::chrono::system_clock::time_point processStart();
};

}  // namespace veska
