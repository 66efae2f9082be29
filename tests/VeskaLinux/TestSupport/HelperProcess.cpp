/*
 * Starts the Python helper as a child process with its standard input and output on pipes, and
 * reads its output as lines under a time bound. The reading methods share one buffer through
 * nextLine, so a line taken by one is gone for the others. Destruction closes the input first and
 * waits for the child to exit, then kills it if it has not.
 */
#include "TestSupport/HelperProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>

namespace veska::testkit {

std::string helperScript() { return std::string(VESKA_SOURCE_DIR) + "/tests/VeskaLinux/helpers/desktop_helper.py"; }

HelperProcess::HelperProcess(const std::vector<std::string>& arguments) {
    int in[2];
    int out[2];
    // Close-on-exec keeps these descriptors out of other programs the test starts; dup2 clears the
    // flag on the child's copies, so its standard input and output survive execv.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    std::vector<std::string> argv{"/usr/bin/python3", helperScript()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    pid_ = fork();
    if (pid_ < 0) {
        throw std::runtime_error("fork failed");
    }
    if (pid_ == 0) {
        dup2(in[0], STDIN_FILENO);
        dup2(out[1], STDOUT_FILENO);
        std::vector<char*> raw;
        for (auto& arg : argv) {
            raw.push_back(arg.data());
        }
        raw.push_back(nullptr);
        execv(raw[0], raw.data());
        // Reached only when execv fails; _exit leaves without running the test process's exit
        // handlers or flushing its copied stdio buffers.
        _exit(127);
    }
    // The parent must drop the child's ends: while it held the output's write end itself, reading
    // would never see the end of the stream.
    close(in[0]);
    close(out[1]);
    stdinFd_ = in[1];
    stdoutFd_ = out[0];
}

HelperProcess::~HelperProcess() {
    close(stdinFd_);
    // Up to 100 tries 20 ms apart, so about two seconds before the kill.
    for (int i = 0; i < 100; ++i) {
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
            close(stdoutFd_);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    close(stdoutFd_);
}

std::optional<std::string> HelperProcess::nextLine(std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
        // The buffer is searched before the time is checked, so a line already read is returned
        // even with a bound of zero or less. After reading "a\nb", this gives "a" and keeps "b"
        // until its newline arrives.
        const auto newline = buffered_.find('\n');
        if (newline != std::string::npos) {
            std::string line = buffered_.substr(0, newline);
            buffered_.erase(0, newline + 1);
            return line;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return std::nullopt;
        }
        pollfd fd{stdoutFd_, POLLIN, 0};
        if (poll(&fd, 1, static_cast<int>(left.count())) <= 0) {
            return std::nullopt;
        }
        char chunk[4096];
        const ssize_t n = read(stdoutFd_, chunk, sizeof chunk);
        // Once the child has closed its output and the pipe is drained, poll still reports it
        // ready and read returns 0.
        if (n <= 0) {
            return std::nullopt;
        }
        buffered_.append(chunk, static_cast<std::size_t>(n));
    }
}

bool HelperProcess::waitForLine(const std::string& line, std::chrono::milliseconds bound) {
    // One deadline covers the whole search, so unrelated lines, which are discarded, do not extend
    // it.
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        auto next = nextLine(left);
        if (!next) {
            return false;
        }
        if (*next == line) {
            return true;
        }
    }
}

std::vector<std::string> HelperProcess::allLines(std::chrono::milliseconds bound) {
    std::vector<std::string> lines;
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        auto next = nextLine(left);
        // Reaching the bound ends the list just as the child's exit does, with the lines read so
        // far.
        if (!next) {
            return lines;
        }
        lines.push_back(*next);
    }
}

}  // namespace veska::testkit
