/*
 * Holds an exclusive flock on one file and treats the open descriptor as ownership of the session.
 * acquire() takes the lock without waiting, in a folder such as runtimeFolder() returns, and its
 * result carries the descriptor. Moves hand the descriptor on, and closing it drops the lock; the
 * file itself stays on disk.
 */
#include "SingleInstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace veska {

std::optional<std::filesystem::path> SingleInstance::runtimeFolder() {
    const char* folder = std::getenv("XDG_RUNTIME_DIR");
    // A relative or empty value counts as unset.
    if (folder && *folder == '/') {
        return std::filesystem::path(folder);
    }
    return std::nullopt;
}

Result<SingleInstance, std::string> SingleInstance::acquire(const std::optional<std::filesystem::path>& runtimeFolder) {
    // Without a runtime folder the session is the user's: one lock per user in the temporary folder.
    const std::filesystem::path path = runtimeFolder ? *runtimeFolder / "veska.lock"
                                                     : std::filesystem::temp_directory_path() /
                                                           ("veska-" + std::to_string(getuid()) + ".lock");
    // O_CLOEXEC keeps a program started through exec from inheriting the descriptor and holding
    // the lock after this process ends.
    const int descriptor = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (descriptor < 0) {
        return fail("cannot open " + path.string() + ": " + std::strerror(errno));
    }
    if (flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        // close() may overwrite errno, so the reason is kept first.
        const int error = errno;
        ::close(descriptor);
        if (error == EWOULDBLOCK) {
            return fail(std::string("Veska is already running in this session."));
        }
        return fail("cannot lock " + path.string() + ": " + std::strerror(error));
    }
    return SingleInstance(descriptor);
}

// The source is left at -1, so its destructor closes nothing.
SingleInstance::SingleInstance(SingleInstance&& other) noexcept : descriptor_(std::exchange(other.descriptor_, -1)) {}

SingleInstance& SingleInstance::operator=(SingleInstance&& other) noexcept {
    if (this != &other) {
        if (descriptor_ >= 0) {
            ::close(descriptor_);
        }
        descriptor_ = std::exchange(other.descriptor_, -1);
    }
    return *this;
}

SingleInstance::~SingleInstance() {
    if (descriptor_ >= 0) {
        ::close(descriptor_);
    }
}

}  // namespace veska
