#pragma once

#include <sys/types.h>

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
    // The whole file's bytes, or nothing when it cannot be opened or read to its end. Blocking; any thread.
    static std::optional<std::string> read(const std::filesystem::path& path);
};

}  // namespace veska
