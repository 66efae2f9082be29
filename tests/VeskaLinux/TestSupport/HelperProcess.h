#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace veska::testkit {

// One run of tests/VeskaLinux/helpers/desktop_helper.py (Debian's python3, which has the GTK bindings) as
// another application on the test desktop. Lines it prints are read on demand; destruction closes its standard
// input, which ends it, and reaps it (killing it after a moment if it lingers).
class HelperProcess {
public:
    explicit HelperProcess(const std::vector<std::string>& arguments);
    ~HelperProcess();
    HelperProcess(const HelperProcess&) = delete;
    HelperProcess& operator=(const HelperProcess&) = delete;

    pid_t pid() const { return pid_; }
    // The next line it printed, waiting at most `bound`; nothing on time-out or end.
    std::optional<std::string> nextLine(std::chrono::milliseconds bound = std::chrono::seconds(10));
    // Reads lines until one equals `line`; false on time-out or end.
    bool waitForLine(const std::string& line, std::chrono::milliseconds bound = std::chrono::seconds(10));
    // Every line printed until it exits (for the one-shot commands).
    std::vector<std::string> allLines(std::chrono::milliseconds bound = std::chrono::seconds(10));

private:
    pid_t pid_ = -1;
    int stdinFd_ = -1;
    int stdoutFd_ = -1;
    std::string buffered_;
};

std::string helperScript();

}  // namespace veska::testing
