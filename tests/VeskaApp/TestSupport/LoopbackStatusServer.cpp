#include "TestSupport/LoopbackStatusServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace veska::testkit {

LoopbackStatusServer::LoopbackStatusServer(Handler handler) : handler_(std::move(handler)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays 0, so the kernel picks a free one; getsockname then writes the chosen port
    // back into this struct.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 16) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error("loopback server: cannot listen");
    }
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { acceptLoop(); });
}

LoopbackStatusServer::~LoopbackStatusServer() {
    // Once the acceptor is joined nobody adds connection threads, so the list taken below is
    // complete.
    stopping_ = true;
    acceptor_.join();
    ::close(listener_);
    std::vector<std::thread> connections;
    {
        // Only the swap happens under the lock: serve() takes the same mutex, so joining while
        // holding it could deadlock.
        std::lock_guard lock(mutex_);
        connections.swap(connections_);
    }
    for (auto& connection : connections) {
        connection.join();
    }
}

std::vector<std::string> LoopbackStatusServer::heads() const {
    std::lock_guard lock(mutex_);
    return heads_;
}

std::string LoopbackStatusServer::reply(int status, const std::string& body) {
    return "HTTP/1.1 " + std::to_string(status) +
           " X\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

void LoopbackStatusServer::acceptLoop() {
    while (!stopping_) {
        pollfd entry{listener_, POLLIN, 0};
        // The 20 ms timeout bounds how long the destructor waits for this loop to see the stop
        // flag.
        if (::poll(&entry, 1, 20) <= 0) {
            continue;
        }
        const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) {
            continue;
        }
        // Counted before the head is read, so the count can be ahead of the recorded heads.
        const int index = requests_.fetch_add(1);
        std::lock_guard lock(mutex_);
        connections_.emplace_back([this, connection, index] { serve(connection, index); });
    }
}

void LoopbackStatusServer::serve(int connection, int index) {
    std::string head;
    char buffer[4096];
    while (head.find("\r\n\r\n") == std::string::npos) {
        const ssize_t received = ::recv(connection, buffer, sizeof buffer, 0);
        if (received <= 0) {
            break;
        }
        head.append(buffer, static_cast<std::size_t>(received));
    }
    {
        std::lock_guard lock(mutex_);
        heads_.push_back(head);
    }
    const std::string answer = handler_(index);
    std::size_t sent = 0;
    while (sent < answer.size()) {
        // send may take only part of the answer, hence the loop. MSG_NOSIGNAL turns a client that
        // has hung up into an error instead of a SIGPIPE that would end the test program.
        const ssize_t written = ::send(connection, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
        if (written <= 0) {
            break;
        }
        sent += static_cast<std::size_t>(written);
    }
    ::shutdown(connection, SHUT_WR);
    ::close(connection);
}

}  // namespace veska::testkit
