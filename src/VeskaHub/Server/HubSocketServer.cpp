#include "VeskaHub/Server/HubSocketServer.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <unordered_map>
#include <utility>

#include "VeskaHub/Hub/HubSocketInbound.h"
#include "VeskaHub/Hub/NativeMessagingFrame.h"
#include "VeskaHub/Server/HubStreamServerCore.h"

namespace veska {

namespace hub_socket_server_detail {

// What sun_path holds with its terminating zero byte to spare on every platform the socket may be shared with.
constexpr std::size_t maxPathBytes = 103;

std::string describeErrno(const char* call, const std::string& path, int code) {
    return std::string(call) + " " + path + ": " + std::generic_category().message(code);
}

// A descriptor closed when it goes out of scope unless released.
class OwnedFd {
public:
    explicit OwnedFd(int fd) : fd_(fd) {}
    ~OwnedFd() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    OwnedFd(const OwnedFd&) = delete;
    OwnedFd& operator=(const OwnedFd&) = delete;
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

// Serialises, between processes, the check-unlink-bind of a start with the check-unlink of a stop, so two
// instances never remove each other's socket in the gap between looking and acting.
//
// The lock file is opened without following a symlink (one planted there would make us create or lock a file
// of someone else's choosing) and without blocking on a special file; only a regular file of this user is
// used. The lock is tried without blocking a few times over a short bounded wait: a holder that never lets go
// (another user's process, a hung instance) makes acquire() fail with a readable text instead of stalling the
// thread that starts or stops the server.
class PathLock {
public:
    static Result<PathLock, std::string> acquire(const std::string& socketPath) {
        const std::string lockPath = socketPath + ".lock";
        OwnedFd fd(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600));
        if (fd.get() < 0) {
            if (errno == ELOOP) {
                return fail("the hub socket's lock file " + lockPath + " is a symbolic link; refusing to use it");
            }
            return fail(describeErrno("open", lockPath, errno));
        }
        struct stat status {};
        if (::fstat(fd.get(), &status) != 0) {
            return fail(describeErrno("fstat", lockPath, errno));
        }
        if (!S_ISREG(status.st_mode) || status.st_uid != ::geteuid()) {
            return fail("the hub socket's lock file " + lockPath + " is not a regular file of this user");
        }
        for (int attempt = 0;; ++attempt) {
            if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) {
                return PathLock(fd.release());
            }
            const int code = errno;
            if (code != EWOULDBLOCK && code != EINTR) {
                return fail(describeErrno("flock", lockPath, code));
            }
            if (attempt + 1 >= kAttempts) {
                return fail("the hub socket's lock file " + lockPath + " is held by another process (waited " +
                            std::to_string(kAttempts * kPauseMs) + " ms)");
            }
            ::usleep(kPauseMs * 1000);
        }
    }

    PathLock(PathLock&& other) noexcept : fd_(other.fd_.release()) {}
    PathLock& operator=(PathLock&&) = delete;

private:
    // An instance in the middle of its own start or stop holds the lock for a few system calls: 250 ms is
    // ample for that, and short enough to spend on the main thread.
    static constexpr int kAttempts = 25;
    static constexpr int kPauseMs = 10;

    explicit PathLock(int fd) : fd_(fd) {}

    OwnedFd fd_;
};

bool fillAddress(const std::string& path, sockaddr_un& address) {
    if (path.size() > maxPathBytes) {
        return false;
    }
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    return true;
}

// Whether a server answers at the path right now: a refused or missing socket is stale, not owned.
bool someoneListens(const sockaddr_un& address) {
    OwnedFd probe(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (probe.get() < 0) {
        return false;
    }
    int result;
    do {
        result = ::connect(probe.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

struct FileIdentity {
    dev_t device;
    ino_t inode;
};

std::optional<FileIdentity> socketIdentity(const std::string& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0 || !S_ISSOCK(status.st_mode)) {
        return std::nullopt;
    }
    return FileIdentity{status.st_dev, status.st_ino};
}

// The socket folder is private to the user: made 0700 when missing, and tightened to 0700 when it is already
// there and the user's own. A folder that belongs to someone else, or a shared sticky one such as /tmp, is
// left as it is (the peer check still guards the socket).
Result<Ok, std::string> prepareFolder(const std::filesystem::path& folder) {
    std::error_code error;
    if (!std::filesystem::exists(folder, error)) {
        std::filesystem::create_directories(folder, error);
        if (error) {
            return fail("cannot create " + folder.string() + ": " + error.message());
        }
    }
    struct stat status {};
    if (::stat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == ::geteuid() &&
        (status.st_mode & S_ISVTX) == 0) {
        ::chmod(folder.c_str(), 0700);
    }
    return Ok{};
}

class SocketServerImpl final : public hub_server_detail::StreamServerCore {
public:
    using StreamServerCore::StreamServerCore;

protected:
    bool admit(int fd) override { return HubSocketServer::peerUidMatches(fd); }

    void opened(int id) override {
        inbound_.emplace(id, HubSocketInbound());
        gate().connected(id);
    }

    void received(int id, std::string_view bytes) override {
        auto found = inbound_.find(id);
        if (found == inbound_.end()) {
            return;
        }
        auto result = found->second.append(bytes);
        if (result.endsConnection) {
            close(id, hub_server_detail::CloseCause::ended);
            return;
        }
        for (auto& message : result.messages) {
            gate().message(id, std::move(message));
        }
    }

    void closed(int id, hub_server_detail::CloseCause cause) override {
        inbound_.erase(id);
        if (cause == hub_server_detail::CloseCause::stopped) {
            return;
        }
        gate().disconnected(id);
        if (cause == hub_server_detail::CloseCause::stalled) {
            gate().stalled(id);
        }
    }

private:
    std::unordered_map<int, HubSocketInbound> inbound_;
};

}  // namespace hub_socket_server_detail

class HubSocketServer::Impl {
public:
    std::shared_ptr<hub_socket_server_detail::SocketServerImpl> core;
    std::optional<hub_socket_server_detail::FileIdentity> ownSocket;
    bool listening = false;
};

HubSocketServer::HubSocketServer(std::string socketPath, asio::io_context& io, asio::any_io_executor mainExecutor)
    : socketPath_(std::move(socketPath)), impl_(std::make_shared<Impl>()) {
    impl_->core = std::make_shared<hub_socket_server_detail::SocketServerImpl>(io, std::move(mainExecutor), 0);
}

HubSocketServer::~HubSocketServer() { stop(); }

void HubSocketServer::setCallbacks(HubServerCallbacks callbacks) { impl_->core->gate().set(std::move(callbacks)); }

Result<Ok, std::string> HubSocketServer::start() {
    using namespace hub_socket_server_detail;
    if (impl_->listening) {
        return Ok{};
    }
    if (socketPath_.empty()) {
        return fail(std::string("no hub socket path"));
    }
    sockaddr_un address{};
    if (!fillAddress(socketPath_, address)) {
        return fail("socket path longer than 103 bytes: " + socketPath_);
    }
    const std::filesystem::path path(socketPath_);
    if (auto prepared = prepareFolder(path.parent_path()); !prepared) {
        return prepared;
    }

    auto lock = PathLock::acquire(socketPath_);
    if (!lock) {
        return fail(lock.error());
    }
    if (someoneListens(address)) {
        return fail("another running instance owns the hub socket " + socketPath_);
    }
    // Only a socket is stale debris of an earlier run; any other file there makes bind fail instead.
    if (socketIdentity(socketPath_)) {
        ::unlink(socketPath_.c_str());
    }
    OwnedFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (fd.get() < 0) {
        return fail(describeErrno("socket", socketPath_, errno));
    }
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        return fail(describeErrno("bind", socketPath_, errno));
    }
    impl_->ownSocket = socketIdentity(socketPath_);
    if (::listen(fd.get(), 128) != 0) {
        const int code = errno;
        ::unlink(socketPath_.c_str());
        impl_->ownSocket.reset();
        return fail(describeErrno("listen", socketPath_, code));
    }
    impl_->core->gate().open();
    impl_->core->listen(fd.release());
    impl_->listening = true;
    return Ok{};
}

void HubSocketServer::send(const HubMessage& message, int connectionId) {
    // An empty payload (a text that is not UTF-8) is no message to any peer: the browser would take it for a
    // broken host.
    const std::string payload = message.encode();
    auto frame = payload.empty() ? std::nullopt : NativeMessagingFrame::frame(payload);
    if (!frame) {
        return;
    }
    impl_->core->queueWrite(connectionId, std::move(*frame));
}

void HubSocketServer::stop() {
    impl_->core->shutDown();
    impl_->listening = false;
    if (impl_->ownSocket) {
        // Without the lock the file is left where it is: a stale socket is replaced by the next start, while
        // removing it unguarded could remove another instance's fresh one.
        auto lock = hub_socket_server_detail::PathLock::acquire(socketPath_);
        auto current = hub_socket_server_detail::socketIdentity(socketPath_);
        if (lock && current && current->device == impl_->ownSocket->device &&
            current->inode == impl_->ownSocket->inode) {
            ::unlink(socketPath_.c_str());
        }
        impl_->ownSocket.reset();
    }
}

bool HubSocketServer::peerUidMatches(int fd) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 || length != sizeof credentials) {
        return false;
    }
    return credentials.uid == ::getuid();
}

}  // namespace veska
