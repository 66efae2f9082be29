#pragma once

#include <chrono>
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
// Starting `veska` again is how a keyboard user reaches the running program (a tray icon in an XEmbed host takes
// no keyboard focus): the holder of the lock listens on "veska.sock" beside it, and a second start asks it over
// that socket to open its popover (askRunningToShow) instead of running itself. The folder is the user's alone,
// so only the user's own programs can ring.
//
// Thread: any. Errors: acquire() fails with a sentence for the user when another instance holds the lock, or
// when the folder cannot be used; lockFolder() fails when no safe folder can be made.
class SingleInstance {
public:
    // acquire()'s refusal when another program holds the lock.
    static constexpr char alreadyRunning[] = "Veska is already running in this session.";

    // Locks "veska.lock" in `folder` (none: one lock per user in the temporary folder).
    static Result<SingleInstance, std::string> acquire(const std::optional<std::filesystem::path>& folder);

    // The second start's side: asks the program holding the lock in `folder` to show its popover, and waits at
    // most `patience` for its answer (a program still starting binds its socket a moment after its lock).
    // Fails with what went wrong when nobody answered.
    static Result<bool, std::string> askRunningToShow(const std::filesystem::path& folder,
                                                      std::chrono::milliseconds patience);

    // Starts listening for later starts (once; replaces a socket file a crashed holder left, which only the
    // lock's holder may do). Returns the descriptor to watch for reading. Needs a lock taken in a folder.
    Result<int, std::string> listen();
    // Takes a request waiting on the listening socket: none when the queue is empty or the caller asked for
    // anything else than the popover. `answer` it once the popover shows: that lets the asker end.
    struct Request {
        int connection = -1;
    };
    std::optional<Request> takeRequest();
    static void answer(Request request);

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
    SingleInstance(int descriptor, std::optional<std::filesystem::path> folder)
        : descriptor_(descriptor), folder_(std::move(folder)) {}
    void closeAll();
    int descriptor_ = -1;
    int listener_ = -1;
    std::optional<std::filesystem::path> folder_;
};

}  // namespace veska
