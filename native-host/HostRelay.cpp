#include "HostRelay.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

namespace veska::native_host {

RelayCalls RelayCalls::system() { return RelayCalls{::read, ::write}; }

bool writeAll(int descriptor, const char* data, std::size_t count, const RelayCalls& calls) {
    std::size_t offset = 0;
    while (offset < count) {
        const ssize_t written = calls.write(descriptor, data + offset, count - offset);
        if (written <= 0) {
            return false;
        }
        offset += static_cast<std::size_t>(written);
    }
    return true;
}

void copyUntilEnd(int from, int to, std::span<char> buffer, const RelayCalls& calls) {
    for (;;) {
        const ssize_t got = calls.read(from, buffer.data(), buffer.size());
        if (got <= 0) {
            return;
        }
        if (!writeAll(to, buffer.data(), static_cast<std::size_t>(got), calls)) {
            return;
        }
    }
}

int connectToHub(const std::string& path) {
    sockaddr_un address{};
    if (path.empty() || path.size() > kMaxSocketPathBytes || path.size() >= sizeof(address.sun_path)) {
        return -1;
    }
    const int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (descriptor < 0) {
        return -1;
    }
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    // The file must be a socket of this user where the path names it, and the process that listens on it must
    // run as this user too: the file's owner alone could be swapped between the look and the connect, the
    // listener's credentials are the kernel's and fixed for the connection.
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0 || !S_ISSOCK(status.st_mode) || status.st_uid != ::getuid()) {
        ::close(descriptor);
        return -1;
    }
    if (::connect(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        ::close(descriptor);
        return -1;
    }
    ucred listener{};
    socklen_t length = sizeof listener;
    if (::getsockopt(descriptor, SOL_SOCKET, SO_PEERCRED, &listener, &length) != 0 || length != sizeof listener ||
        listener.uid != ::getuid()) {
        ::close(descriptor);
        return -1;
    }
    return descriptor;
}

}  // namespace veska::native_host
