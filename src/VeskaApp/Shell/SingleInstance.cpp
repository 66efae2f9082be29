/*
 * Lets one program hold a session and lets later starts ask it to show itself. displayKey() and
 * lockFolder() turn the display and the user into a private folder, and acquire() takes a file
 * lock there. A start that finds the lock taken can call askRunningToShow(), which sends a request
 * over a socket in the same folder and waits for the answer. The holder serves it with listen(),
 * takeRequest() and answer(). The lock is what entitles the holder to the socket's name, so the
 * socket goes away before the lock does.
 */
#include "VeskaApp/Shell/SingleInstance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <thread>
#include <utility>

namespace veska {

namespace single_instance_detail {

// Characters a file name may carry from outside text; anything else becomes '_'.
std::string fileNamePart(std::string_view text) {
    // A slash is replaced too, so the result stays one path component: "a/b:1" becomes "a_b_1".
    // Different texts can end up the same, as "a/b" and "a_b" do.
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
    // lstat does not follow a symbolic link, so a link to a folder fails the directory test even
    // when its target would pass.
    if (::lstat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != ::getuid()) {
        return false;
    }
    // Any permission bit for the group or for others fails the strict check: 0700 passes, 0750
    // does not. Without it only the type and the owner count.
    return !requireNoOtherAccess || (status.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

Result<std::filesystem::path, std::string> privateFolder(const std::filesystem::path& folder) {
    // A folder left by an earlier start is expected, so EEXIST is no error; the check below then
    // judges new and existing folders alike. Only the last component is made, so the parent must
    // exist already.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        return fail("cannot make " + folder.string() + ": " + std::strerror(errno));
    }
    if (!isPrivateFolderOfUser(folder, true)) {
        return fail(folder.string() + " is not a private folder of this user");
    }
    return folder;
}

constexpr std::string_view kShowRequest = "show\n";
constexpr std::string_view kShownAnswer = "shown\n";

std::optional<sockaddr_un> socketAddress(const std::filesystem::path& folder) {
    const std::string path = (folder / "veska.sock").string();
    sockaddr_un address{};
    // The path needs room for its terminating null, which the copy below includes. With the 108
    // bytes Linux gives sun_path, 107 characters fit and 108 are refused, instead of a shortened
    // name that would point to another file.
    if (path.size() >= sizeof(address.sun_path)) {
        return std::nullopt;
    }
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
}

// Reads what the peer sends until `expected` came whole, something else came, the peer closed, or the
// deadline passed: a peer that never writes cannot hold the caller longer.
bool readExactly(int descriptor, std::string_view expected, std::chrono::steady_clock::time_point deadline) {
    std::string got;
    while (got.size() < expected.size()) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // Less than one millisecond rounds down to 0 and counts as expired. This also keeps a
        // negative timeout from reaching poll(), which would take it as waiting without limit.
        if (left.count() <= 0) {
            return false;
        }
        pollfd entry{descriptor, POLLIN, 0};
        const int ready = ::poll(&entry, 1, static_cast<int>(left.count()));
        // A signal interrupted the wait; the next round works out the remaining time afresh, so
        // interruptions do not extend the deadline.
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            return false;
        }
        char buffer[16];
        // Asks for no more than is still missing, so got never grows past expected.
        const ssize_t count = ::recv(descriptor, buffer, std::min(sizeof(buffer), expected.size() - got.size()), 0);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            return false;
        }
        got.append(buffer, static_cast<std::size_t>(count));
        // Compares what has come so far with the start of the expected text: for "show\n", "sh"
        // reads on while "sx" fails at once without waiting for the deadline.
        if (expected.substr(0, got.size()) != got) {
            return false;
        }
    }
    return true;
}

// send() may take only part of the text, so the loop goes on with the rest. MSG_NOSIGNAL turns a
// peer that has closed into an ordinary error; without it SIGPIPE would by default end the
// program.
bool sendAll(int descriptor, std::string_view text) {
    while (!text.empty()) {
        const ssize_t count = ::send(descriptor, text.data(), text.size(), MSG_NOSIGNAL);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            return false;
        }
        text.remove_prefix(static_cast<std::size_t>(count));
    }
    return true;
}

}  // namespace single_instance_detail

// Names the display server so that different spellings of one server give one key: ":0", ":0.1"
// and "unix:0" all give "x0", while "host:10.0" gives "host-x10". X11 is preferred when both
// variables are set, and an empty variable counts as unset.
std::string SingleInstance::displayKey(const char* x11Display, const char* waylandDisplay) {
    if (x11Display != nullptr && *x11Display != '\0') {
        std::string_view display(x11Display);
        std::string_view protocol;
        if (const auto slash = display.find('/'); slash != std::string_view::npos) {
            protocol = display.substr(0, slash);
            display.remove_prefix(slash + 1);
        }
        // The last colon separates the number, since a host may contain colons itself: "[::1]:0"
        // has the host "[::1]".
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
        // Without a colon there is no server number to pick out, so the whole value becomes the
        // key.
        return "x-" + single_instance_detail::fileNamePart(x11Display);
    }
    if (waylandDisplay != nullptr && *waylandDisplay != '\0') {
        // The variable may hold a bare name or a full path; keeping the last component gives
        // "wayland-0" and "/run/user/1000/wayland-0" the same key.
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
    // /tmp is shared between users, so a folder for this user is made and checked first. The
    // display's folder is made inside it only after that, where other users cannot put one in its
    // place.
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
    // A file left from an earlier run is simply opened again: the lock marks a running holder, not
    // the file, and the kernel drops the lock when the holder ends. O_CLOEXEC matters because a
    // child program that inherited the descriptor would keep the lock held after this program is
    // gone.
    const int descriptor = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (descriptor < 0) {
        return fail("cannot open " + path.string() + ": " + std::strerror(errno));
    }
    if (flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        // Saved because close() may change errno.
        const int error = errno;
        ::close(descriptor);
        if (error == EWOULDBLOCK) {
            // A message of its own lets the caller tell a running holder from a real failure.
            return fail(std::string(alreadyRunning));
        }
        return fail("cannot lock " + path.string() + ": " + std::strerror(error));
    }
    return SingleInstance(descriptor, folder);
}

Result<bool, std::string> SingleInstance::askRunningToShow(const std::filesystem::path& folder,
                                                           std::chrono::milliseconds patience) {
    using namespace single_instance_detail;
    const auto address = socketAddress(folder);
    if (!address) {
        return fail("the folder's name is too long for a socket: " + folder.string());
    }
    // One deadline covers all the connection attempts and the wait for the answer, so the call
    // does not start over with full patience after connecting.
    const auto deadline = std::chrono::steady_clock::now() + patience;
    std::string lastError = "no answer";
    while (std::chrono::steady_clock::now() < deadline) {
        // Each attempt gets a new socket, because the state of one whose connect() failed is not
        // specified. With the pause of 50 ms below, a patience of 1 s allows about 20 attempts.
        const int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (descriptor < 0) {
            return fail(std::string("cannot make a socket: ") + std::strerror(errno));
        }
        if (::connect(descriptor, reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)) == 0) {
            const bool shown = sendAll(descriptor, kShowRequest) && readExactly(descriptor, kShownAnswer, deadline);
            ::close(descriptor);
            if (shown) {
                return true;
            }
            // Only connecting is retried. A program that accepted but did not answer in time, or
            // closed the connection, ends the call.
            return fail(std::string("the running program did not answer"));
        }
        lastError = std::strerror(errno);
        ::close(descriptor);
        // The holder took its lock but has not bound its socket yet: it is still starting.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return fail("the running program did not answer (" + lastError + ")");
}

// Returns the listening descriptor, the same one on repeated calls. It stays owned by this object,
// which closes it in closeAll(), so the caller may watch it but must not close it.
Result<int, std::string> SingleInstance::listen() {
    using namespace single_instance_detail;
    if (listener_ >= 0) {
        return listener_;
    }
    // A lock acquired without a folder has no place for a socket, so such an instance cannot be
    // asked to show itself.
    if (!folder_) {
        return fail(std::string("no folder to listen in"));
    }
    const auto address = socketAddress(*folder_);
    if (!address) {
        return fail("the folder's name is too long for a socket: " + folder_->string());
    }
    // Non-blocking, so takeRequest() returns at once when nobody is waiting, for instance when the
    // asker has already gone.
    const int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (descriptor < 0) {
        return fail(std::string("cannot make a socket: ") + std::strerror(errno));
    }
    // Holding the lock, this program owns the name: a file there is a crashed holder's.
    ::unlink(address->sun_path);
    if (::bind(descriptor, reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)) != 0 ||
        ::listen(descriptor, 8) != 0) {
        const int error = errno;
        ::close(descriptor);
        return fail("cannot listen on " + std::string(address->sun_path) + ": " + std::strerror(error));
    }
    listener_ = descriptor;
    return listener_;
}

std::optional<SingleInstance::Request> SingleInstance::takeRequest() {
    using namespace single_instance_detail;
    if (listener_ < 0) {
        return std::nullopt;
    }
    // On Linux the accepted connection does not inherit the listener's non-blocking mode; the
    // deadline in readExactly() is what limits the wait for the request.
    const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) {
        return std::nullopt;
    }
    ucred peer{};
    socklen_t size = sizeof(peer);
    // The kernel supplies the peer's user id, so the asker cannot choose it. A failed query counts
    // as another user.
    const bool sameUser = ::getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 &&
                          peer.uid == ::getuid();
    // The asker writes its request as it connects; one that stays silent is dropped after a moment.
    if (!sameUser ||
        !readExactly(connection, kShowRequest, std::chrono::steady_clock::now() + std::chrono::milliseconds(500))) {
        ::close(connection);
        // A refused asker looks the same to the caller as no asker at all.
        return std::nullopt;
    }
    // The connection stays open inside the request; answer() writes to it and closes it, so each
    // request has to be passed there.
    return Request{connection};
}

void SingleInstance::answer(Request request) {
    // A failed write is ignored, as the asker may have given up by then; the connection is closed
    // either way.
    if (request.connection >= 0) {
        (void)single_instance_detail::sendAll(request.connection, single_instance_detail::kShownAnswer);
        ::close(request.connection);
    }
}

// The socket's file is removed while the lock is still held. In the other order a new holder could
// bind its own socket in between, and the removal would then delete that one. Setting both
// descriptors to -1 makes a second call do nothing.
void SingleInstance::closeAll() {
    if (listener_ >= 0) {
        ::close(listener_);
        listener_ = -1;
        if (folder_) {
            if (const auto address = single_instance_detail::socketAddress(*folder_)) {
                ::unlink(address->sun_path);
            }
        }
    }
    if (descriptor_ >= 0) {
        ::close(descriptor_);
        descriptor_ = -1;
    }
}

// The source is left with -1 for both descriptors, so its destructor neither closes them nor
// removes the socket now owned here.
SingleInstance::SingleInstance(SingleInstance&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)),
      listener_(std::exchange(other.listener_, -1)),
      folder_(std::move(other.folder_)) {}

SingleInstance& SingleInstance::operator=(SingleInstance&& other) noexcept {
    if (this != &other) {
        // Lets go of this object's own lock and socket before taking over the other's; the check
        // above keeps a self-assignment from releasing them.
        closeAll();
        descriptor_ = std::exchange(other.descriptor_, -1);
        listener_ = std::exchange(other.listener_, -1);
        folder_ = std::move(other.folder_);
    }
    return *this;
}

SingleInstance::~SingleInstance() { closeAll(); }

}  // namespace veska
