/*
 * Gives hub tests their threads, peers and child processes. HubServerHarness runs one I/O context
 * on its own thread, while the owner context advances only inside pumpUntil and pumpFor, so a test
 * must pump to receive callbacks posted there. BackgroundProgram starts a child with pipes for its
 * streams, and the collected output grows only when poll is called. TestSocket is a client that
 * reports failure through its state or short results instead of throwing.
 */
#include "TestSupport/HubServerHarness.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

extern char** environ;

namespace veska::testkit {

// Members are built in declaration order, so the work guard on io_ exists before the thread calls
// run; without it run would find nothing to do and return at once.
HubServerHarness::HubServerHarness()
    : work_(io_.get_executor()), ioThread_([this] { io_.run(); }), ownerWork_(owner_.get_executor()) {}

HubServerHarness::~HubServerHarness() {
    // stop ends run even when handlers are still pending, and the join must come before the
    // members go, since destroying a joinable thread terminates the process.
    work_.reset();
    io_.stop();
    ioThread_.join();
}

HubServerCallbacks HubServerHarness::recorder() {
    // Each callback captures this, so the harness must outlive whatever holds the callbacks. The
    // lists have no lock and are meant to be filled on the pumping thread.
    HubServerCallbacks callbacks;
    callbacks.onConnect = [this](int id) { events.push_back("connect " + std::to_string(id)); };
    callbacks.onMessage = [this](int id, HubMessage message) {
        events.push_back("message " + std::to_string(id) + " " + std::string(message.type()));
        messages.emplace_back(id, message);
        if (onMessage) {
            onMessage(id, message);
        }
    };
    callbacks.onDisconnect = [this](int id) { events.push_back("disconnect " + std::to_string(id)); };
    callbacks.onStall = [this](int id) { events.push_back("stall " + std::to_string(id)); };
    return callbacks;
}

bool HubServerHarness::pumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        // The work guard on owner_ keeps run_for from returning early with the context stopped, so
        // an idle slice waits its 5 ms and later slices still run handlers.
        owner_.run_for(std::chrono::milliseconds(5));
    }
    return true;
}

void HubServerHarness::pumpFor(std::chrono::milliseconds span) {
    const auto deadline = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < deadline) {
        owner_.run_for(std::chrono::milliseconds(5));
    }
}

bool HubServerHarness::waitForEvents(std::size_t count, std::chrono::milliseconds bound) {
    // The count is the size of the whole list, not of what is new: with three events recorded,
    // waiting for three returns at once, and one more means asking for four.
    return pumpUntil([&] { return events.size() >= count; }, bound);
}

BackgroundProgram::BackgroundProgram(const std::vector<std::string>& arguments,
                                     const std::vector<std::string>& extraEnvironment) {
    int input[2];
    int output[2];
    // Close-on-exec removes the original pipe ends from the child, while the copies dup2 makes
    // stay open. If the child kept the write end of its own input, it would never see end of file.
    if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    // Strings and pointer arrays are prepared before the fork, because another thread may hold the
    // allocator's lock at that moment and the child must not allocate.
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        environment.emplace_back(*entry);
    }
    environment.insert(environment.end(), extraEnvironment.begin(), extraEnvironment.end());
    std::vector<std::string> argv = arguments;
    std::vector<char*> rawArguments;
    for (auto& argument : argv) {
        rawArguments.push_back(argument.data());
    }
    rawArguments.push_back(nullptr);
    std::vector<char*> rawEnvironment;
    for (auto& entry : environment) {
        rawEnvironment.push_back(entry.data());
    }
    rawEnvironment.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ < 0) {
        throw std::runtime_error("fork failed");
    }
    // _exit skips the exit handlers and buffered output copied from the test. A failed exec thus
    // shows up as exit status 127, not as an exception.
    if (pid_ == 0) {
        ::dup2(input[0], STDIN_FILENO);
        ::dup2(output[1], STDOUT_FILENO);
        ::dup2(output[1], STDERR_FILENO);
        ::execvpe(rawArguments[0], rawArguments.data(), rawEnvironment.data());
        ::_exit(127);
    }
    ::close(input[0]);
    ::close(output[1]);
    inputFd_ = input[1];
    outputFd_ = output[0];
    ::fcntl(outputFd_, F_SETFL, O_NONBLOCK);
}

BackgroundProgram::~BackgroundProgram() {
    closeInput();
    // After poll has reaped the child, its pid may belong to another process, so only an unreaped
    // one is killed.
    if (!ended_) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    ::close(outputFd_);
}

bool BackgroundProgram::poll() {
    char chunk[4096];
    for (;;) {
        const ssize_t count = ::read(outputFd_, chunk, sizeof chunk);
        if (count <= 0) {
            break;
        }
        output_.append(chunk, static_cast<std::size_t>(count));
    }
    if (!ended_) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            ended_ = true;
            exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            // Whatever it wrote just before it ended.
            for (;;) {
                const ssize_t count = ::read(outputFd_, chunk, sizeof chunk);
                if (count <= 0) {
                    break;
                }
                output_.append(chunk, static_cast<std::size_t>(count));
            }
        }
    }
    return ended_;
}

void BackgroundProgram::closeInput() {
    if (inputFd_ >= 0) {
        ::close(inputFd_);
        inputFd_ = -1;
    }
}

std::vector<std::string> asNobody(std::vector<std::string> arguments) {
    std::vector<std::string> wrapped{"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"};
    wrapped.insert(wrapped.end(), arguments.begin(), arguments.end());
    return wrapped;
}

bool runningAsRoot() { return ::geteuid() == 0; }

TestSocket TestSocket::unixSocket(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return TestSocket(-1);
    }
    return TestSocket(fd);
}

TestSocket TestSocket::loopback(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return TestSocket(-1);
    }
    return TestSocket(fd);
}

TestSocket::~TestSocket() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

void TestSocket::close() {
    if (fd_ >= 0) {
        ::close(std::exchange(fd_, -1));
    }
}

void TestSocket::write(const std::string& bytes) {
    std::size_t offset = 0;
    while (offset < bytes.size()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error, not a SIGPIPE that would end
        // the test program. The write then just stops, leaving the caller to notice by reading.
        const ssize_t count = ::send(fd_, bytes.data() + offset, bytes.size() - offset, MSG_NOSIGNAL);
        if (count <= 0) {
            return;
        }
        offset += static_cast<std::size_t>(count);
    }
}

std::string TestSocket::read(std::size_t count, std::chrono::milliseconds bound) {
    std::string received;
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (received.size() < count) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd ready{fd_, POLLIN, 0};
        // The remaining time is checked first because poll takes a negative timeout as no limit.
        if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) <= 0) {
            break;
        }
        char chunk[65536];
        // Asks for no more than is missing, so later bytes stay in the socket: for 70000 bytes, at
        // most 65536 and then the rest.
        const ssize_t got = ::recv(fd_, chunk, std::min(sizeof chunk, count - received.size()), 0);
        if (got <= 0) {
            break;
        }
        received.append(chunk, static_cast<std::size_t>(got));
    }
    return received;
}

bool TestSocket::readUntilClosed(std::string& received, std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd ready{fd_, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) <= 0) {
            return false;
        }
        char chunk[65536];
        const ssize_t got = ::recv(fd_, chunk, sizeof chunk, 0);
        if (got <= 0) {
            return true;
        }
        received.append(chunk, static_cast<std::size_t>(got));
    }
}

}  // namespace veska::testkit
