#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace veska::testkit {

// A loopback HTTP server for status requests: each connection's request head is read and recorded, then the
// test's handler, given the request's number (0 first), returns the whole reply, which is written before the
// connection closes. A handler may block (to hold a reply back); it runs on the connection's own thread.
// Destroying the server closes the listener and joins every connection thread, so handlers must have returned.
class LoopbackStatusServer {
public:
    using Handler = std::function<std::string(int index)>;

    explicit LoopbackStatusServer(Handler handler);
    ~LoopbackStatusServer();
    LoopbackStatusServer(const LoopbackStatusServer&) = delete;
    LoopbackStatusServer& operator=(const LoopbackStatusServer&) = delete;

    std::uint16_t port() const { return port_; }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    int requestCount() const { return requests_.load(); }
    std::vector<std::string> heads() const;

    // "HTTP/1.1 <status> X" with a Content-Length body.
    static std::string reply(int status, const std::string& body);

private:
    void acceptLoop();
    void serve(int connection, int index);

    Handler handler_;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<int> requests_{0};
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    std::vector<std::string> heads_;
    std::vector<std::thread> connections_;
    std::thread acceptor_;
};

}  // namespace veska::testkit
