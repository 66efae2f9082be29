/*
 * Plays the server's side of a WebSocket connection with blocking reads and writes on a thread the
 * server owns. The constructor listens before it starts that thread, so the URL is valid once it
 * returns and a client may connect before accept() runs. The free functions are the steps scripts
 * are built from: read the request head, answer it, then exchange frames. Their system errors,
 * such as a client gone away, end the script in the thread's catch.
 */
#include "TestSupport/ScriptedServer.h"

#include <sys/socket.h>

#include <system_error>

#include <asio/read.hpp>
#include <asio/read_until.hpp>
#include <asio/write.hpp>

#include "VeskaNet/WebSocket/UpgradeRequest.h"
#include "VeskaNet/WebSocket/WebSocketFraming.h"

namespace veska::testkit {

ScriptedServer::ScriptedServer(Script script)
    : acceptor_(context_, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)), socket_(context_) {
    // Binding to port 0 let the system pick a free port; this asks which one it was.
    port_ = acceptor_.local_endpoint().port();
    thread_ = std::thread([this, script = std::move(script)] {
        try {
            acceptor_.accept(socket_);
            acceptedFd_ = socket_.native_handle();
            script(socket_);
        } catch (const std::system_error&) {
            // The client went away or the server is being torn down.
        }
        // The script's end is the end of the connection; the descriptor itself stays until destruction.
        if (acceptedFd_ >= 0) {
            ::shutdown(acceptedFd_, SHUT_RDWR);
        }
        // Reached after a caught std::system_error too, so finished() says that the script is
        // over, not that it got through all its steps.
        finished_ = true;
    });
}

ScriptedServer::~ScriptedServer() {
    // shutdown(2) wakes blocking calls in the script thread; closing from here would race with them.
    ::shutdown(acceptor_.native_handle(), SHUT_RDWR);
    // Still -1 when no client was accepted; then shutting down the listener is all it takes to end
    // the thread.
    if (const int fd = acceptedFd_; fd >= 0) {
        ::shutdown(fd, SHUT_RDWR);
    }
    thread_.join();
}

std::string ScriptedServer::url(const std::string& path) const {
    return "ws://127.0.0.1:" + std::to_string(port_) + path;
}

std::string readRequestHead(asio::ip::tcp::socket& socket) {
    std::string head;
    char byte = 0;
    // One byte at a time, so that nothing behind the blank line is taken off the socket: a frame
    // sent right after the head stays there for readClientFrame().
    while (head.size() < 4 || head.compare(head.size() - 4, 4, "\r\n\r\n") != 0) {
        asio::read(socket, asio::buffer(&byte, 1));
        head.push_back(byte);
    }
    return head;
}

std::string switchingReply(const std::string& requestHead) {
    const std::string marker = "Sec-WebSocket-Key: ";
    const auto start = requestHead.find(marker) + marker.size();
    const auto end = requestHead.find("\r\n", start);
    const std::string key = requestHead.substr(start, end - start);
    return "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
           "Sec-WebSocket-Accept: " +
           UpgradeRequest::acceptFor(key) + "\r\n\r\n";
}

void writeAll(asio::ip::tcp::socket& socket, const std::string& bytes) { asio::write(socket, asio::buffer(bytes)); }

ClientFrame readClientFrame(asio::ip::tcp::socket& socket) {
    std::uint8_t header[2];
    asio::read(socket, asio::buffer(header, 2));
    ClientFrame frame;
    frame.firstByte = header[0];
    frame.masked = (header[1] & 0x80) != 0;
    std::uint64_t length = header[1] & 0x7F;
    // Lengths up to 125 stand in the seven bits themselves; 126 announces two more length bytes
    // and 127 eight, highest first. The bytes 0x01 0x00 after a 126 give (1 << 8) | 0 = 256.
    if (length >= 126) {
        std::uint8_t extended[8];
        const std::size_t size = length == 126 ? 2 : 8;
        asio::read(socket, asio::buffer(extended, size));
        length = 0;
        for (std::size_t i = 0; i < size; ++i) {
            length = (length << 8) | extended[i];
        }
    }
    WebSocketFraming::MaskKey key{};
    if (frame.masked) {
        asio::read(socket, asio::buffer(key.data(), 4));
    }
    frame.payload.resize(length);
    asio::read(socket, asio::buffer(frame.payload));
    if (frame.masked) {
        WebSocketFraming::applyMask(frame.payload.data(), frame.payload.size(), key);
    }
    return frame;
}

std::string serverFrame(std::uint8_t firstByte, const std::string& payload) {
    // appendHeader() is used here for its length encoding; the first byte it writes is replaced
    // below, so a script can also send reserved bits or unknown opcodes.
    std::string out;
    WebSocketFraming::appendHeader(out, false, WebSocketOpcode::continuation, payload.size(), std::nullopt);
    out[0] = static_cast<char>(firstByte);
    out += payload;
    return out;
}

std::string readUntilClosed(asio::ip::tcp::socket& socket) {
    std::string received;
    char buffer[4096];
    std::error_code error;
    // An orderly close arrives as an error as well (asio's eof), so the loop has a single way out.
    while (true) {
        const std::size_t n = socket.read_some(asio::buffer(buffer), error);
        if (error) {
            return received;
        }
        received.append(buffer, n);
    }
}

}  // namespace veska::testkit
