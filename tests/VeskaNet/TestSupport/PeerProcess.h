#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace veska::testkit {

// A test peer program (a WebSocket or HTTPS server written by others) started for one test. The program
// prints "PORT <n>" once it listens on 127.0.0.1 and exits when its standard input closes. Construction
// waits up to 20 s for that line and throws std::runtime_error (with the program's output) otherwise;
// destruction closes standard input, waits a moment, then kills the process.
class PeerProcess {
public:
    explicit PeerProcess(std::vector<std::string> arguments);
    ~PeerProcess();
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    std::uint16_t port() const { return port_; }

private:
    void stop();

    pid_t pid_ = -1;
    int stdinFd_ = -1;
    int stdoutFd_ = -1;
    std::uint16_t port_ = 0;
};

// Where the peers live in the source tree, and whether the Node one has its modules installed
// (scripts/setup-debian.sh runs npm ci for it).
std::string peersDirectory();
bool nodePeerInstalled();

}  // namespace veska::testkit
