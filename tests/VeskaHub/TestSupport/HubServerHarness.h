#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>

#include "VeskaHub/Server/HubServer.h"

namespace veska::testkit {

// A hub server's surroundings in a test: the I/O context on a thread of its own, and the owner's executor,
// which the test's thread runs while it waits, so callbacks arrive on the test's thread as on the main one.
// What the callbacks report is recorded in order.
class HubServerHarness {
public:
    HubServerHarness();
    ~HubServerHarness();
    HubServerHarness(const HubServerHarness&) = delete;
    HubServerHarness& operator=(const HubServerHarness&) = delete;

    asio::io_context& io() { return io_; }
    asio::any_io_executor mainExecutor() { return owner_.get_executor(); }

    // Callbacks that record "connect ID", "message ID TYPE", "disconnect ID", "stall ID", and keep messages.
    HubServerCallbacks recorder();
    // Also called with each message after it was recorded (for answers a test sends).
    std::function<void(int, const HubMessage&)> onMessage;

    std::vector<std::string> events;
    std::vector<std::pair<int, HubMessage>> messages;

    // Runs the owner's executor until the condition holds (true) or the bound passes (false).
    bool pumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds bound = std::chrono::seconds(10));
    void pumpFor(std::chrono::milliseconds span);
    // Waits until `count` events were recorded.
    bool waitForEvents(std::size_t count, std::chrono::milliseconds bound = std::chrono::seconds(10));

private:
    asio::io_context io_;
    asio::executor_work_guard<asio::io_context::executor_type> work_;
    std::thread ioThread_;
    asio::io_context owner_;
    asio::executor_work_guard<asio::io_context::executor_type> ownerWork_;
};

// A program running beside the test, its standard output and error collected; its standard input is a pipe the
// test may close. Destruction kills it if it still runs.
class BackgroundProgram {
public:
    BackgroundProgram(const std::vector<std::string>& arguments, const std::vector<std::string>& extraEnvironment);
    ~BackgroundProgram();
    BackgroundProgram(const BackgroundProgram&) = delete;
    BackgroundProgram& operator=(const BackgroundProgram&) = delete;

    // Reads what it wrote so far and reaps it when it ended; true once it has ended.
    bool poll();
    int exitStatus() const { return exitStatus_; }
    const std::string& output() const { return output_; }
    void closeInput();

private:
    pid_t pid_ = -1;
    int inputFd_ = -1;
    int outputFd_ = -1;
    bool ended_ = false;
    int exitStatus_ = -1;
    std::string output_;
};

// The arguments that run a program as the unprivileged user `nobody` (for peers of another user).
std::vector<std::string> asNobody(std::vector<std::string> arguments);
bool runningAsRoot();

// A blocking client socket with a bound on every wait.
class TestSocket {
public:
    static TestSocket unixSocket(const std::string& path);
    static TestSocket loopback(std::uint16_t port);
    ~TestSocket();
    TestSocket(TestSocket&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    TestSocket(const TestSocket&) = delete;
    TestSocket& operator=(const TestSocket&) = delete;
    TestSocket& operator=(TestSocket&& other) noexcept {
        close();
        fd_ = std::exchange(other.fd_, -1);
        return *this;
    }

    bool connected() const { return fd_ >= 0; }
    void close();
    int fd() const { return fd_; }
    void write(const std::string& bytes);
    // Reads until `count` bytes arrived, the peer closed, or the bound passed.
    std::string read(std::size_t count, std::chrono::milliseconds bound = std::chrono::seconds(5));
    // Reads until the peer closes (true) or the bound passes (false); `received` gets every byte.
    bool readUntilClosed(std::string& received, std::chrono::milliseconds bound = std::chrono::seconds(5));

private:
    explicit TestSocket(int fd) : fd_(fd) {}
    int fd_ = -1;
};

}  // namespace veska::testkit
