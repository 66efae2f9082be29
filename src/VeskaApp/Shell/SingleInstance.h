#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "VeskaCore/Support/Result.h"

namespace veska {

// Keeps a second `veska` of the same user from running on the same display: an exclusive lock on "veska.lock"
// in a folder named from nothing but the user's id and the display (lockFolder()), held for the life of the
// object. Two programs that listen to the same keys would insert every final twice, and their environments may
// differ (one started from a login script without XDG_RUNTIME_DIR, one from a terminal with it): the folder
// never depends on such variables. The lock goes with the process, so a crashed instance never blocks the next
// start.
//
// Thread: any. Errors: acquire() fails with a sentence for the user when another instance holds the lock, or
// when the folder cannot be used; lockFolder() fails when no safe folder can be made.
class SingleInstance {
public:
    // Locks "veska.lock" in `folder` (none: one lock per user in the temporary folder).
    static Result<SingleInstance, std::string> acquire(const std::optional<std::filesystem::path>& folder);

    // The display as a file-name part, the same for every spelling of one X display (":0", ":0.0", "unix:0"
    // give "x0"; "host:10.0" gives "host-x10"); without an X display the Wayland socket's name, else "none".
    static std::string displayKey(const char* x11Display, const char* waylandDisplay);
    // This user's folder for the lock on the display `displayKey`: under /run/user/<uid> where the system keeps
    // that folder for the user, else under /tmp/veska-<uid> (made private to the user; refused when somebody
    // else owns it or others may write it). Created on first use.
    static Result<std::filesystem::path, std::string> lockFolder(const std::string& displayKey);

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
