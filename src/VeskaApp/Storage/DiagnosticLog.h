#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace veska {

// The application's one log file writer: lines appended to "veska.log" in its folder, rotated to "veska.1.log"
// before a line would take the file past 1,000,000 bytes.
//
// Thread: append() and contents() may be called from any thread; every file operation runs on the log's own
// writer thread, in the order of the append calls, so the caller never waits for the disk (contents() waits
// for the lines appended before it). Errors: a folder or file that cannot be made or written drops the line
// silently; the next line tries again. Something other than a regular file under the log's name (a FIFO, a
// device) is never written or read, and never waited on: its lines go to standard error only. Privacy: the
// folder is made 0700 (and an existing one loses group and other access), the files are 0600, whatever the
// umask. Dictated text must never be passed here: callers log lengths and counts.
class DiagnosticLog {
public:
    explicit DiagnosticLog(std::filesystem::path directory);
    ~DiagnosticLog();
    DiagnosticLog(const DiagnosticLog&) = delete;
    DiagnosticLog& operator=(const DiagnosticLog&) = delete;

    // "[veska 2026-12-16T10:34:10Z] message\n".
    static std::string line(std::string_view message, std::chrono::system_clock::time_point now);
    // "Veska <version> (<build>), Linux <version>\n".
    static std::string header();
    // $XDG_STATE_HOME/Veska ($HOME/.local/state/Veska); none without a home folder.
    static std::optional<std::filesystem::path> defaultDirectory();
    // The program's log sink: the message stamped with the wall clock as one line (its line breaks turned into
    // spaces) on standard error and, when a file log is given, appended to it. Any thread; lines from different
    // threads never interleave.
    static void record(std::string_view message, DiagnosticLog* file);

    void append(std::string line);
    // The header, then the previous file's text and the current file's text, or "(empty)\n".
    std::string contents();
    const std::filesystem::path& directory() const { return directory_; }

private:
    void run();
    void write(const std::string& bytes);
    void open();

    std::filesystem::path directory_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable drained_;
    std::deque<std::string> pending_;
    std::uint64_t appended_ = 0;
    std::uint64_t written_ = 0;
    bool stopping_ = false;
    void closeFile();

    // Writer-thread state.
    int file_ = -1;
    std::uint64_t size_ = 0;
    bool refusalReported_ = false;
    std::thread writer_;
};

}  // namespace veska
