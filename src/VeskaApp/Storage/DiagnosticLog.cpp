#include "VeskaApp/Storage/DiagnosticLog.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>

#include "VeskaCore/Model/VeskaVersion.h"
#include "VeskaUiModel/LogRotation/LogRotation.h"

namespace veska {

namespace diagnosticlog_detail {

// A regular file's text; nothing for anything else, which is never waited on (a FIFO has no writer).
std::string readFile(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return {};
    }
    std::string text;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        char chunk[65536];
        for (;;) {
            const ssize_t n = ::read(fd, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                break;
            }
            text.append(chunk, static_cast<std::size_t>(n));
        }
    }
    ::close(fd);
    return text;
}

// Makes the missing folders of the path 0700 whatever the umask; the log's own folder, when it already exists,
// loses group and other access (the log names programs and profile paths).
void makePrivateFolder(const std::filesystem::path& directory) {
    std::filesystem::path prefix;
    for (const std::filesystem::path& part : directory) {
        prefix /= part;
        if (::mkdir(prefix.c_str(), 0700) == 0) {
            (void)::chmod(prefix.c_str(), 0700);
        }
    }
    struct stat info {};
    if (::lstat(directory.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && (info.st_mode & 077) != 0) {
        (void)::chmod(directory.c_str(), info.st_mode & 07700);
    }
}

// PRETTY_NAME of os-release, else the kernel's release.
std::string operatingSystemVersion() {
    for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
        std::ifstream in(path);
        std::string entry;
        while (std::getline(in, entry)) {
            if (entry.rfind("PRETTY_NAME=", 0) == 0) {
                std::string value = entry.substr(12);
                if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
                    value.back() == value.front()) {
                    value = value.substr(1, value.size() - 2);
                }
                struct utsname name {};
                if (uname(&name) == 0) {
                    value += std::string(" (kernel ") + name.release + ")";
                }
                return value;
            }
        }
    }
    struct utsname name {};
    return uname(&name) == 0 ? std::string(name.release) : std::string("?");
}

}  // namespace diagnosticlog_detail

DiagnosticLog::DiagnosticLog(std::filesystem::path directory)
    : directory_(std::move(directory)), writer_([this] { run(); }) {}

DiagnosticLog::~DiagnosticLog() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    writer_.join();
    closeFile();
}

std::string DiagnosticLog::line(std::string_view message, std::chrono::system_clock::time_point now) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);
    std::string text = "[veska ";
    text += stamp;
    text += "] ";
    text += message;
    text += '\n';
    return text;
}

std::string DiagnosticLog::header() {
    return "Veska " + std::string(VeskaVersion::marketing) + " (" + std::string("1") + "), Linux " +
           diagnosticlog_detail::operatingSystemVersion() + "\n";
}

std::optional<std::filesystem::path> DiagnosticLog::defaultDirectory() {
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state && *state == '/') {
        return std::filesystem::path(state) / "Veska";
    }
    const char* home = std::getenv("HOME");
    if (home && *home) {
        return std::filesystem::path(home) / ".local" / "state" / "Veska";
    }
    return std::nullopt;
}

void DiagnosticLog::record(std::string_view message, DiagnosticLog* file) {
    // A line break in a message (a service's error text, an exception's) would look like a second, unstamped
    // line: every message is kept on one line here, so no line's builder has to.
    std::string flat(message);
    std::replace_if(
        flat.begin(), flat.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
    std::string stamped = line(flat, std::chrono::system_clock::now());
    // One write under stdio's stream lock: a line is never split by another thread's.
    std::fwrite(stamped.data(), 1, stamped.size(), stderr);
    std::fflush(stderr);
    if (file) {
        file->append(std::move(stamped));
    }
}

void DiagnosticLog::append(std::string line) {
    {
        std::lock_guard lock(mutex_);
        pending_.push_back(std::move(line));
        ++appended_;
    }
    wake_.notify_all();
}

std::string DiagnosticLog::contents() {
    std::unique_lock lock(mutex_);
    const std::uint64_t target = appended_;
    drained_.wait(lock, [&] { return written_ >= target; });
    std::string text = diagnosticlog_detail::readFile(directory_ / LogRotation::previousName) +
                       diagnosticlog_detail::readFile(directory_ / LogRotation::fileName);
    return header() + (text.empty() ? std::string("(empty)\n") : text);
}

void DiagnosticLog::run() {
    pthread_setname_np(pthread_self(), "veska-log");
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return stopping_ || !pending_.empty(); });
        while (!pending_.empty()) {
            std::string bytes = std::move(pending_.front());
            pending_.pop_front();
            lock.unlock();
            write(bytes);
            lock.lock();
            ++written_;
            drained_.notify_all();
        }
        if (stopping_) {
            return;
        }
    }
}

void DiagnosticLog::closeFile() {
    if (file_ >= 0) {
        ::close(file_);
        file_ = -1;
    }
}

void DiagnosticLog::open() {
    closeFile();
    size_ = 0;
    diagnosticlog_detail::makePrivateFolder(directory_);
    const auto path = directory_ / LogRotation::fileName;
    // Non-blocking and no symbolic link: a FIFO planted under the name would otherwise hold this thread (and
    // the quit that joins it) until a reader came.
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW, 0600);
    struct stat info {};
    // A FIFO without a reader fails the open (ENXIO), one with a reader opens: either way it is refused.
    const bool opened = fd >= 0 && ::fstat(fd, &info) == 0;
    if (!opened || !S_ISREG(info.st_mode)) {
        if (fd >= 0) {
            ::close(fd);
        }
        struct stat entry {};
        const bool foreign = opened || (::lstat(path.c_str(), &entry) == 0 && !S_ISREG(entry.st_mode));
        if (foreign && !refusalReported_) {
            refusalReported_ = true;
            const std::string note =
                line("diagnostic log " + path.string() + " is not a regular file; lines go to standard error only",
                     std::chrono::system_clock::now());
            std::fwrite(note.data(), 1, note.size(), stderr);
            std::fflush(stderr);
        }
        return;
    }
    if ((info.st_mode & 07777) != 0600) {
        (void)::fchmod(fd, 0600);
    }
    // Back to blocking writes: a regular file never waits for a peer, and a full disk reports ENOSPC either way.
    (void)::fcntl(fd, F_SETFL, O_WRONLY | O_APPEND);
    file_ = fd;
    size_ = static_cast<std::uint64_t>(info.st_size);
}

void DiagnosticLog::write(const std::string& bytes) {
    if (file_ < 0) {
        open();
    }
    if (LogRotation::shouldRotate(size_, bytes.size())) {
        closeFile();
        std::error_code ignored;
        std::filesystem::remove(directory_ / LogRotation::previousName, ignored);
        std::filesystem::rename(directory_ / LogRotation::fileName, directory_ / LogRotation::previousName, ignored);
        open();
    }
    if (file_ < 0) {
        return;
    }
    std::string_view rest(bytes);
    while (!rest.empty()) {
        const ssize_t n = ::write(file_, rest.data(), rest.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            // A full disk or a lost file: drop the rest of this line and reopen for the next one.
            closeFile();
            return;
        }
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
    size_ += bytes.size();
}

}  // namespace veska
