/*
 * Stamps diagnostic lines and carries them to disk on a background thread. record() prints a line
 * on standard error at once and, when given a log, passes it to append(), which queues it under
 * mutex_. run() takes lines off the queue in order, and write() adds them to the current file,
 * first moving that file to the previous name when LogRotation asks for it. contents() waits until
 * the lines queued before it have been handled, then reads both files back under a header. The
 * queue, the two counters and stopping_ are shared under the mutex; file_ and size_ are used by
 * the writer without it.
 */
#include "DiagnosticLog.h"

#include <sys/utsname.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <sstream>

#include "VeskaCore/Model/VeskaVersion.h"
#include "VeskaUiModel/LogRotation/LogRotation.h"

namespace veska {

namespace diagnosticlog_detail {

// A file that cannot be opened reads as empty, so contents() can join the previous and the current
// file without checking which of them exist.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return {};
    }
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// PRETTY_NAME of os-release, else the kernel's release.
std::string operatingSystemVersion() {
    // A file that does not open fails its first getline, and the loop moves on to the next path.
    for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
        std::ifstream in(path);
        std::string entry;
        while (std::getline(in, entry)) {
            if (entry.rfind("PRETTY_NAME=", 0) == 0) {
                // 12 is the length of "PRETTY_NAME=". An entry PRETTY_NAME="Foo 1" leaves "Foo 1"
                // with its quotes, which go below; the size test keeps a lone quote from counting
                // as a pair.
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

// The writer starts inside the initializer list, so the members run() uses must be declared before
// writer_.
DiagnosticLog::DiagnosticLog(std::filesystem::path directory)
    : directory_(std::move(directory)), writer_([this] { run(); }) {}

DiagnosticLog::~DiagnosticLog() {
    {
        // Set under the mutex, so the change cannot fall between the writer's test of the
        // condition and its going to sleep, which would leave join() waiting.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    writer_.join();
}

std::string DiagnosticLog::line(std::string_view message, std::chrono::system_clock::time_point now) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm utc{};
    // gmtime_r fills the caller's own struct, so threads stamping lines together do not share a
    // buffer.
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
    // A relative XDG_STATE_HOME is passed over in favour of HOME.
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
    std::string stamped = line(message, std::chrono::system_clock::now());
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
    // The target is fixed on entry: with 7 lines appended, the wait ends once 7 are handled,
    // however many more arrive meanwhile.
    const std::uint64_t target = appended_;
    drained_.wait(lock, [&] { return written_ >= target; });
    std::string text = diagnosticlog_detail::readFile(directory_ / LogRotation::previousName) +
                       diagnosticlog_detail::readFile(directory_ / LogRotation::fileName);
    return header() + (text.empty() ? std::string("(empty)\n") : text);
}

void DiagnosticLog::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return stopping_ || !pending_.empty(); });
        while (!pending_.empty()) {
            // The line leaves the queue before the lock is released, so append() never waits for
            // the disk.
            std::string bytes = std::move(pending_.front());
            pending_.pop_front();
            lock.unlock();
            write(bytes);
            lock.lock();
            // Counts lines that write() dropped as well; otherwise a full disk would leave
            // contents() waiting forever.
            ++written_;
            drained_.notify_all();
        }
        // Tested only with the queue empty, so lines queued before the destructor still reach
        // write().
        if (stopping_) {
            return;
        }
    }
}

void DiagnosticLog::open() {
    std::error_code ignored;
    std::filesystem::create_directories(directory_, ignored);
    const auto path = directory_ / LogRotation::fileName;
    file_.close();
    // Drops the error flags left by a failed write, which would otherwise outlast the close.
    file_.clear();
    file_.open(path, std::ios::binary | std::ios::app);
    if (!file_) {
        size_ = 0;
        return;
    }
    const auto length = std::filesystem::file_size(path, ignored);
    // Appending continues an existing file, so its length counts towards the next rotation.
    size_ = ignored ? 0 : length;
}

void DiagnosticLog::write(const std::string& bytes) {
    if (!file_.is_open()) {
        open();
    }
    if (LogRotation::shouldRotate(size_, bytes.size())) {
        file_.close();
        std::error_code ignored;
        std::filesystem::remove(directory_ / LogRotation::previousName, ignored);
        // When the rename fails, open() goes on with the same file and takes its real length
        // again.
        std::filesystem::rename(directory_ / LogRotation::fileName, directory_ / LogRotation::previousName, ignored);
        open();
    }
    if (!file_.is_open()) {
        return;
    }
    file_.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    file_.flush();
    if (!file_) {
        // A full disk or a lost file: drop this line and reopen for the next one.
        file_.close();
        return;
    }
    size_ += bytes.size();
}

}  // namespace veska
