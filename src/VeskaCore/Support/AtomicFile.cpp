#include "VeskaCore/Support/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace veska {
namespace {

// Pinned while the program loads, before any write of this run can have made a temporary file.
const std::chrono::system_clock::time_point atomicFileProcessStart = std::chrono::system_clock::now();

constexpr std::string_view kAtomicTemporaryInfix = ".tmp-";

FileError errorOf(const char* step, const std::filesystem::path& path, int errorNumber) {
    return FileError{errorNumber, std::string(step) + " " + path.string() + ": " + std::strerror(errorNumber)};
}

// Owns a descriptor; closes it when dropped unless close() already did and reported.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    int get() const { return fd_; }
    // Returns 0 or the errno of close(2); the descriptor is released either way.
    int close() {
        const int result = ::close(fd_);
        fd_ = -1;
        return result == 0 ? 0 : errno;
    }

private:
    int fd_;
};

int writeAll(int fd, std::string_view contents) {
    while (!contents.empty()) {
        const ssize_t n = ::write(fd, contents.data(), contents.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        contents.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

Result<Ok, FileError> fillAndPlace(FileDescriptor& file, const std::filesystem::path& temporary,
                                   const std::filesystem::path& path, std::string_view contents, mode_t mode) {
    if (const int e = writeAll(file.get(), contents); e != 0) {
        return fail(errorOf("write", temporary, e));
    }
    if (::fchmod(file.get(), mode) != 0) {
        return fail(errorOf("chmod", temporary, errno));
    }
    if (::fsync(file.get()) != 0) {
        return fail(errorOf("fsync", temporary, errno));
    }
    if (const int e = file.close(); e != 0) {
        return fail(errorOf("close", temporary, e));
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        return fail(errorOf("rename", path, errno));
    }
    return Ok{};
}

}  // namespace

Result<Ok, FileError> AtomicFile::write(const std::filesystem::path& path, std::string_view contents, mode_t mode) {
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
    // A hidden name keeps a left-over temporary (after a crash) out of listings of the folder's files.
    const std::string pattern = (folder / ("." + path.filename().string() + ".tmp-XXXXXX")).string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    FileDescriptor file(::mkostemp(name.data(), O_CLOEXEC));
    if (file.get() < 0) {
        return fail(errorOf("create temporary file in", folder, errno));
    }
    const std::filesystem::path temporary(name.data());

    Result<Ok, FileError> placed = fillAndPlace(file, temporary, path, contents, mode);
    if (!placed.ok()) {
        ::unlink(temporary.c_str());
        return placed;
    }

    // The rename is durable only once the folder's entry is on disk.
    FileDescriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.get() < 0) {
        return fail(errorOf("open folder", folder, errno));
    }
    // Some file systems cannot sync a directory and say EINVAL; the file itself is already synced.
    if (::fsync(directory.get()) != 0 && errno != EINVAL) {
        return fail(errorOf("fsync folder", folder, errno));
    }
    return Ok{};
}

std::optional<std::string> AtomicFile::read(const std::filesystem::path& path) {
    // Non-blocking: opening a FIFO for reading would otherwise wait for a writer that never comes.
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (file.get() < 0) {
        return std::nullopt;
    }
    struct stat info {};
    if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return std::nullopt;
    }
    std::string bytes;
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(file.get(), chunk, sizeof chunk);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::nullopt;
        }
        if (n == 0) {
            return bytes;
        }
        bytes.append(chunk, static_cast<std::size_t>(n));
    }
}

bool AtomicFile::isTemporaryName(std::string_view name) {
    if (name.size() < 2 || name.front() != '.') {
        return false;
    }
    const std::size_t infix = name.rfind(kAtomicTemporaryInfix);
    // At least one character of the target's name before the infix and of the suffix after it.
    return infix != std::string_view::npos && infix > 1 && infix + kAtomicTemporaryInfix.size() < name.size();
}

std::size_t AtomicFile::removeLeftovers(const std::filesystem::path& folder,
                                        std::chrono::system_clock::time_point before) {
    std::size_t removed = 0;
    std::error_code error;
    std::filesystem::directory_iterator entries(folder, error);
    for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
        const std::filesystem::path& path = entries->path();
        if (!isTemporaryName(path.filename().string())) {
            continue;
        }
        // lstat: a symbolic link is judged (and removed) as itself, never followed.
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) {
            continue;
        }
        const auto changed =
            std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
                std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec)));
        if (changed < before && ::unlink(path.c_str()) == 0) {
            ++removed;
        }
    }
    return removed;
}

std::chrono::system_clock::time_point AtomicFile::processStart() { return atomicFileProcessStart; }

}  // namespace veska
