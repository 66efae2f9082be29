/*
 * Plays the server end of a Word channel for interop tests, and adds two helpers: a raw TCP
 * exchange and a program run with its output captured. The constructor listens and starts one
 * thread; serve accepts a connection, serveOne takes it through handshake, frames and close, and
 * the record is appended under the mutex for connections to copy out. The reading loops work in
 * short slices through readSome, where an empty string means nothing yet and nullopt means the
 * end, so deadlines are noticed between slices.
 */
#include "TestSupport/LoopbackWordServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <thread>

#include "VeskaHub/WebSocket/HubWordChannel.h"
#include "VeskaHub/WebSocket/WebSocketFrame.h"
#include "VeskaHub/WebSocket/WebSocketHandshake.h"
#include "VeskaHub/WebSocket/WebSocketReader.h"

extern char** environ;

namespace veska::testkit {
namespace loopback_word_server {

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Reads what is there within `timeoutMs`; empty on timeout, nullopt on end of stream or error.
std::optional<std::string> readSome(int fd, int timeoutMs) {
    pollfd readable{fd, POLLIN, 0};
    if (::poll(&readable, 1, timeoutMs) <= 0) {
        return std::string();
    }
    char buffer[65536];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) {
        return std::nullopt;
    }
    return std::string(buffer, static_cast<std::size_t>(n));
}

}  // namespace loopback_word_server

LoopbackWordServer::LoopbackWordServer() {
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listenFd_ < 0 || ::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listenFd_, 8) != 0 || ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error("cannot listen on loopback");
    }
    port_ = ntohs(address.sin_port);
    // The thread starts last: it reads listenFd_ and port_ without the lock, which holds only
    // because both are set before.
    thread_ = std::thread([this] { serve(); });
}

LoopbackWordServer::~LoopbackWordServer() {
    // An idle server sees the flag within one 50 ms poll, but a connection being served runs to
    // its own end first. The listening socket is closed after the join because serve still polls
    // it.
    stopping_ = true;
    thread_.join();
    ::close(listenFd_);
}

std::vector<LoopbackWordServer::Connection> LoopbackWordServer::connections(std::size_t count) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < giveUp) {
        {
            std::lock_guard lock(mutex_);
            if (connections_.size() >= count) {
                return connections_;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Time ran out: the caller may get fewer records than it asked for and must check the size.
    std::lock_guard lock(mutex_);
    return connections_;
}

void LoopbackWordServer::serve() {
    while (!stopping_) {
        pollfd readable{listenFd_, POLLIN, 0};
        if (::poll(&readable, 1, 50) <= 0) {
            continue;
        }
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        Connection connection = serveOne(fd);
        ::close(fd);
        // The lock is taken only after serving, so a connection shows up once it has ended and
        // connections is not blocked meanwhile.
        std::lock_guard lock(mutex_);
        connections_.push_back(std::move(connection));
    }
}

LoopbackWordServer::Connection LoopbackWordServer::serveOne(int fd) {
    Connection connection;
    std::string head;
    const auto handshakeDeadline =
        std::chrono::steady_clock::now() +
        std::chrono::milliseconds(static_cast<int>(HubWordChannel::handshakeTimeoutSeconds * 1000));
    std::optional<std::size_t> end;
    // Leaving the loop without an end means the head outgrew the limit; it is still passed to
    // validate, so the client gets a refusal and not silence.
    while (!(end = WebSocketHandshake::findEndOfHead(head)) && head.size() <= WebSocketHandshake::maxHeadSize) {
        if (std::chrono::steady_clock::now() > handshakeDeadline) {
            return connection;
        }
        const auto piece = loopback_word_server::readSome(fd, 50);
        if (!piece) {
            return connection;
        }
        head += *piece;
    }
    const HandshakeResult result =
        WebSocketHandshake::validate(head.substr(0, end.value_or(head.size())), HubWordChannel::expectedHost(port_));
    loopback_word_server::writeAll(fd, result.responseBytes());
    if (!result.isAccepted()) {
        connection.refusal = result.refusalReason();
        return connection;
    }
    WebSocketReader reader;
    // A client may send its first frames together with the head; the bytes after the blank line
    // belong to the frame reader and would otherwise be lost.
    std::string pending = end ? head.substr(*end) : std::string();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        // pending is overwritten on each round, so the reader itself has to keep a frame that
        // arrives in parts. A timed-out read leaves it empty and appends nothing.
        for (const auto& event : reader.append(pending)) {
            if (const auto* text = event.as<WebSocketReader::Event::Text>()) {
                connection.texts.push_back(text->text);
                loopback_word_server::writeAll(fd, *WebSocketFrame::encodeText(text->text));
            } else if (const auto* ping = event.as<WebSocketReader::Event::Ping>()) {
                ++connection.pings;
                loopback_word_server::writeAll(fd, WebSocketFrame::encodePong(ping->payload));
            } else if (const auto* close = event.as<WebSocketReader::Event::Close>()) {
                connection.closeCode = close->code;
                loopback_word_server::writeAll(fd, WebSocketFrame::encodeClose(close->code));
                ::shutdown(fd, SHUT_WR);
                // The client closes its side once it has read the close frame; wait for that, briefly.
                const auto closeBy = std::chrono::steady_clock::now() + std::chrono::seconds(2);
                // An empty string still counts as a value, so silence and stray bytes keep the
                // loop going and only nullopt or the deadline ends it. Closing the socket with
                // unread bytes could reset the connection before the client has read the close
                // frame.
                while (std::chrono::steady_clock::now() < closeBy && loopback_word_server::readSome(fd, 50)) {
                }
                return connection;
            }
        }
        const auto piece = loopback_word_server::readSome(fd, 50);
        if (!piece) {
            return connection;
        }
        pending = *piece;
    }
    return connection;
}

std::string exchangeRaw(std::uint16_t port, const std::string& request) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    std::string received;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        loopback_word_server::writeAll(fd, request)) {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < giveUp) {
            const auto piece = loopback_word_server::readSome(fd, 50);
            if (!piece) {
                break;
            }
            received += *piece;
        }
    }
    ::close(fd);
    return received;
}

ProgramRun runProgram(const std::vector<std::string>& arguments, const std::vector<std::string>& extraEnvironment) {
    ProgramRun run;
    int output[2];
    // The child keeps just the two copies made by dup2, so the read side reaches end of file once
    // the child and whatever inherited its output are gone.
    if (::pipe2(output, O_CLOEXEC) != 0) {
        return run;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, output[1], 1);
    posix_spawn_file_actions_adddup2(&actions, output[1], 2);
    // The extra entries go first because glibc's getenv returns the first match: with A=1 given
    // and A=2 inherited, the program reads 1.
    std::vector<std::string> environment(extraEnvironment);
    for (char** entry = environ; *entry != nullptr; ++entry) {
        environment.emplace_back(*entry);
    }
    std::vector<char*> argv;
    std::vector<char*> envp;
    std::vector<std::string> args(arguments);
    for (auto& argument : args) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    for (auto& entry : environment) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(output[1]);
    if (spawned != 0) {
        ::close(output[0]);
        run.output = "cannot start " + arguments[0];
        return run;
    }
    // One 30 s limit covers both reading and waiting: after 25 s of output, 5 s remain for the
    // exit. The parent's write end is closed by now, or the reading would not meet end of file.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < giveUp) {
        const auto piece = loopback_word_server::readSome(output[0], 100);
        if (!piece) {
            break;
        }
        run.output += *piece;
    }
    ::close(output[0]);
    int status = 0;
    pid_t ended = 0;
    // A program can close its output and go on running, so the end of the output does not mean it
    // has exited.
    while ((ended = ::waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Zero means it is still running. The blocking waitpid after the kill reaps it, so no zombie
    // stays, and exitStatus keeps its -1.
    if (ended == 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        run.output += "\n[killed after 30 s]";
        return run;
    }
    run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

}  // namespace veska::testkit
