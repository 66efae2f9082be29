#include "VeskaCore/Support/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace veska {
namespace {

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
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        return std::nullopt;
    }
    return bytes;
}

}  // namespace veska
