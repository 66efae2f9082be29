#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "VeskaCore/Support/Result.h"

namespace veska {

// Keeps a second `veska` from running in the same session: an exclusive lock on "veska.lock" in the session's
// runtime folder ($XDG_RUNTIME_DIR), held for the life of the object. The lock goes with the process, so a
// crashed instance never blocks the next start.
//
// Thread: any. Errors: acquire() fails with a sentence for the user when another instance holds the lock, or
// when the runtime folder cannot be used.
class SingleInstance {
public:
    static Result<SingleInstance, std::string> acquire(const std::optional<std::filesystem::path>& runtimeFolder);
    static std::optional<std::filesystem::path> runtimeFolder();

    SingleInstance(SingleInstance&& other) noexcept;
    SingleInstance& operator=(SingleInstance&& other) noexcept;
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;
    ~SingleInstance();

private:
    explicit SingleInstance(int descriptor) : descriptor_(descriptor) {}
    int descriptor_ = -1;
};

}  // namespace veska
