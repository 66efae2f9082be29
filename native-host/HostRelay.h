#pragma once

#include <sys/types.h>

#include <cstddef>
#include <span>
#include <string>

namespace veska::native_host {

// The browser's native-messaging host: it connects to the application's hub socket and copies bytes both ways,
// standard input to the socket and the socket to standard output, unchanged and unframed, until either side
// ends. It writes nothing else anywhere (no standard error, no log); its exit status is its only report.
//
// Thread: the two copies run on two threads that share only the socket descriptor; either ends the process.

// Exit statuses: the hub could not be reached at all, or the relay ran and one side ended.
constexpr int kExitNoHub = 1;
constexpr int kExitRelayEnded = 0;

// Bytes read at once in each direction.
constexpr std::size_t kBufferSize = 16384;

// The longest socket path connected to, in UTF-8 bytes (the portable room of a Unix socket address, less its
// terminating zero).
constexpr std::size_t kMaxSocketPathBytes = 103;

// The system calls a copy uses; tests replace them to script short writes and failures.
struct RelayCalls {
    ssize_t (*read)(int descriptor, void* buffer, std::size_t count);
    ssize_t (*write)(int descriptor, const void* buffer, std::size_t count);
    static RelayCalls system();
};

// Writes all `count` bytes, continuing after short writes; false at the first write that returns 0 or less
// (interrupted calls included: the relay does not retry).
bool writeAll(int descriptor, const char* data, std::size_t count, const RelayCalls& calls);

// Reads up to buffer.size() bytes at a time and writes each read at once, whole, before the next read; returns
// at end of input or at the first failed read or write. No allocation.
void copyUntilEnd(int from, int to, std::span<char> buffer, const RelayCalls& calls);

// A connected stream socket to the Unix socket at `path`, or -1 (path empty or too long, socket or connect
// failed; nothing is left open). Only a hub of this process's own user is connected to: the path must name a
// socket file (not a symbolic link) owned by the real user, and the process listening on it must run as that
// user (its peer credentials); anything else is -1, as if no hub were there. No retry, no wait.
int connectToHub(const std::string& path);

}  // namespace veska::native_host
