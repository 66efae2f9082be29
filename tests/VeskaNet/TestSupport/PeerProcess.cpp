/*
 * Runs a child program with pipes on its standard input and output, learns its port from what it
 * prints, and ends it again. The constructor spawns the child and collects output until a whole
 * PORT line is there; stop() closes the child's input, gives it time to leave, then kills it. The
 * constructor calls stop() itself before it gives up on a silent child, because a constructor that
 * throws gets no destructor call.
 */
#include "TestSupport/PeerProcess.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace veska::testkit {

PeerProcess::PeerProcess(std::vector<std::string> arguments) {
    int toChild[2];
    int fromChild[2];
    if (::pipe(toChild) != 0 || ::pipe(fromChild) != 0) {
        throw std::runtime_error("pipe failed");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
    // The child must not keep the parent's ends: while it held the write end of its own input
    // pipe, closing stdinFd_ here would not give it end of file.
    posix_spawn_file_actions_addclose(&actions, toChild[1]);
    posix_spawn_file_actions_addclose(&actions, fromChild[0]);
    std::vector<char*> argv;
    for (auto& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    const int spawned = ::posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(toChild[0]);
    ::close(fromChild[1]);
    stdinFd_ = toChild[1];
    stdoutFd_ = fromChild[0];
    if (spawned != 0) {
        pid_ = -1;
        throw std::runtime_error("cannot start " + arguments[0]);
    }

    std::string output;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < giveUp) {
        pollfd readable{stdoutFd_, POLLIN, 0};
        // Waiting in slices of 100 ms brings the loop back to the deadline even when the child
        // prints nothing.
        if (::poll(&readable, 1, 100) <= 0) {
            continue;
        }
        char buffer[256];
        const ssize_t n = ::read(stdoutFd_, buffer, sizeof buffer);
        if (n <= 0) {
            break;
        }
        output.append(buffer, static_cast<std::size_t>(n));
        const auto line = output.find("PORT ");
        // Output may come in pieces, so a port counts only once its newline is there: "PORT 80"
        // could still grow into "PORT 8080". For "PORT 8080\n" line is 0 and end is 9, which
        // leaves the four digits from position 5.
        const auto end = output.find('\n', line);
        if (line != std::string::npos && end != std::string::npos) {
            port_ = static_cast<std::uint16_t>(std::stoi(output.substr(line + 5, end - line - 5)));
            return;
        }
    }
    stop();
    throw std::runtime_error("peer " + arguments[0] + " did not start; output: " + output);
}

PeerProcess::~PeerProcess() { stop(); }

void PeerProcess::stop() {
    if (stdinFd_ >= 0) {
        ::close(stdinFd_);
        stdinFd_ = -1;
    }
    if (pid_ > 0) {
        int status = 0;
        bool exited = false;
        // Fifty looks 20 ms apart give the child about a second to exit; a successful waitpid also
        // reaps it.
        for (int i = 0; i < 50 && !exited; ++i) {
            exited = ::waitpid(pid_, &status, WNOHANG) == pid_;
            if (!exited) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
        if (!exited) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
        }
        pid_ = -1;
    }
    if (stdoutFd_ >= 0) {
        ::close(stdoutFd_);
        stdoutFd_ = -1;
    }
}

std::string peersDirectory() { return std::string(VESKA_SOURCE_DIR) + "/tests/VeskaNet/peers"; }

bool nodePeerInstalled() {
    struct stat info {};
    return ::stat((peersDirectory() + "/node_modules/ws/package.json").c_str(), &info) == 0;
}

}  // namespace veska::testkit
