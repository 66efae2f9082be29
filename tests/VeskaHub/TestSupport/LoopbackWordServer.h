#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "VeskaHub/WebSocket/HandshakeResult.h"

namespace veska::testkit {

// A minimal server of the Word channel for interop tests: a blocking loopback TCP listener on an ephemeral
// port that serves one connection at a time with the hub's handshake and frame codec. It echoes text
// messages, answers pings, and answers a close (or a violation) with a close frame carrying the reader's
// code. What happened to each connection is recorded for the test to check.
class LoopbackWordServer {
public:
    struct Connection {
        std::optional<RefusalReason> refusal;    // set when the handshake was refused
        std::optional<std::uint16_t> closeCode;  // the code the server closed with, when it got that far
        std::vector<std::string> texts;          // text messages received, in order
        int pings = 0;
    };

    LoopbackWordServer();
    ~LoopbackWordServer();
    LoopbackWordServer(const LoopbackWordServer&) = delete;
    LoopbackWordServer& operator=(const LoopbackWordServer&) = delete;

    std::uint16_t port() const { return port_; }
    // Waits up to 10 s for `count` connections to end, then returns what was recorded.
    std::vector<Connection> connections(std::size_t count);

private:
    void serve();
    Connection serveOne(int fd);

    int listenFd_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;
    std::vector<Connection> connections_;
    std::thread thread_;
};

// Connects to 127.0.0.1:port, writes `request`, and reads until the peer closes or 5 s pass.
std::string exchangeRaw(std::uint16_t port, const std::string& request);

// Runs a program to its end (killed after 30 s); gives its exit status (-1 when killed or not started) and
// everything it wrote to standard output and standard error.
struct ProgramRun {
    int exitStatus = -1;
    std::string output;
};
ProgramRun runProgram(const std::vector<std::string>& arguments, const std::vector<std::string>& extraEnvironment);

}  // namespace veska::testkit
