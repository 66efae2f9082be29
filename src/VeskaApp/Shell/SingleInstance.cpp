#include "VeskaApp/Shell/SingleInstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <utility>

namespace veska {

namespace single_instance_detail {

// Characters a file name may carry from outside text; anything else becomes '_'.
std::string fileNamePart(std::string_view text) {
    std::string part;
    for (const char c : text) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                           c == '-';
        part += plain ? c : '_';
    }
    return part;
}

// A folder of the user's own that nobody else may write: the only kind a lock can be trusted in.
bool isPrivateFolderOfUser(const std::filesystem::path& folder, bool requireNoOtherAccess) {
    struct stat status {};
    if (::lstat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != ::getuid()) {
        return false;
    }
    return !requireNoOtherAccess || (status.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

Result<std::filesystem::path, std::string> privateFolder(const std::filesystem::path& folder) {
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        return fail("cannot make " + folder.string() + ": " + std::strerror(errno));
    }
    if (!isPrivateFolderOfUser(folder, true)) {
        return fail(folder.string() + " is not a private folder of this user");
    }
    return folder;
}

}  // namespace single_instance_detail

std::string SingleInstance::displayKey(const char* x11Display, const char* waylandDisplay) {
    if (x11Display != nullptr && *x11Display != '\0') {
        std::string_view display(x11Display);
        std::string_view protocol;
        if (const auto slash = display.find('/'); slash != std::string_view::npos) {
            protocol = display.substr(0, slash);
            display.remove_prefix(slash + 1);
        }
        const auto colon = display.rfind(':');
        if (colon != std::string_view::npos) {
            std::string_view host = display.substr(0, colon);
            std::string_view number = display.substr(colon + 1);
            // The screen is not part of the server: ":0.1" is the server of ":0".
            number = number.substr(0, number.find('.'));
            if (host == "unix" || protocol == "unix") {
                host = {};
            }
            const std::string server = "x" + single_instance_detail::fileNamePart(number);
            return host.empty() ? server : single_instance_detail::fileNamePart(host) + "-" + server;
        }
        return "x-" + single_instance_detail::fileNamePart(x11Display);
    }
    if (waylandDisplay != nullptr && *waylandDisplay != '\0') {
        return "wayland-" +
               single_instance_detail::fileNamePart(std::filesystem::path(waylandDisplay).filename().string());
    }
    return "none";
}

Result<std::filesystem::path, std::string> SingleInstance::lockFolder(const std::string& displayKey) {
    const std::string uid = std::to_string(::getuid());
    // The system's runtime folder of the user (what XDG_RUNTIME_DIR names in a login session) is found by the
    // uid alone; it is never cleaned while the user is logged in, unlike /tmp, whose old files are aged away.
    const std::filesystem::path runtime = std::filesystem::path("/run/user") / uid;
    const std::string name = "veska-" + displayKey;
    if (single_instance_detail::isPrivateFolderOfUser(runtime, false)) {
        return single_instance_detail::privateFolder(runtime / name);
    }
    auto base = single_instance_detail::privateFolder(std::filesystem::path("/tmp") / ("veska-" + uid));
    if (!base) {
        return fail(base.error());
    }
    return single_instance_detail::privateFolder(*base / name);
}

Result<SingleInstance, std::string> SingleInstance::acquire(const std::optional<std::filesystem::path>& folder) {
    // Without a folder the session is the user's: one lock per user in the temporary folder.
    const std::filesystem::path path = folder ? *folder / "veska.lock"
                                              : std::filesystem::temp_directory_path() /
                                                    ("veska-" + std::to_string(getuid()) + ".lock");
    const int descriptor = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (descriptor < 0) {
        return fail("cannot open " + path.string() + ": " + std::strerror(errno));
    }
    if (flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(descriptor);
        if (error == EWOULDBLOCK) {
            return fail(std::string("Veska is already running in this session."));
        }
        return fail("cannot lock " + path.string() + ": " + std::strerror(error));
    }
    return SingleInstance(descriptor);
}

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
