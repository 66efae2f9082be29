#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

namespace veska::testkit {

// A TCP server on 127.0.0.1 that accepts one connection and plays a script on it with blocking calls in a
// thread of its own: the byte-level counterpart of the real peers. A script that fails to read or write (the
// client went away) just ends. Destruction unblocks and joins the script.
class ScriptedServer {
public:
    using Script = std::function<void(asio::ip::tcp::socket&)>;

    explicit ScriptedServer(Script script);
    ~ScriptedServer();
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    std::uint16_t port() const { return port_; }
    std::string url(const std::string& path = "/api/v1/stream") const;
    // True once the script has returned.
    bool finished() const { return finished_; }

private:
    asio::io_context context_;
    asio::ip::tcp::acceptor acceptor_;
    asio::ip::tcp::socket socket_;
    std::uint16_t port_ = 0;
    std::atomic<bool> finished_ = false;
    // The accepted connection's descriptor, for shutting it down from the test's thread.
    std::atomic<int> acceptedFd_ = -1;
    std::thread thread_;
};

// What a client sent in one frame, unmasked.
struct ClientFrame {
    std::uint8_t firstByte = 0;
    bool masked = false;
    std::string payload;
};

std::string readRequestHead(asio::ip::tcp::socket& socket);
// A correct 101 reply head for that request.
std::string switchingReply(const std::string& requestHead);
void writeAll(asio::ip::tcp::socket& socket, const std::string& bytes);
ClientFrame readClientFrame(asio::ip::tcp::socket& socket);
// An unmasked server frame whose first byte (FIN, RSV, opcode) is given as is.
std::string serverFrame(std::uint8_t firstByte, const std::string& payload);
// Reads until the client closes the connection; returns what arrived.
std::string readUntilClosed(asio::ip::tcp::socket& socket);

}  // namespace veska::testkit
