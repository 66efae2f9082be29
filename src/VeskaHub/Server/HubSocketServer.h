#pragma once

#include <memory>
#include <string>

#include <asio/any_io_executor.hpp>
#include <asio/io_context.hpp>

#include "VeskaHub/Server/HubServer.h"

namespace veska {

// The hub's Unix-domain stream socket, through which the native-messaging host relays the browser extension's
// frames (u32 little-endian length + hub message JSON). Connections are numbered 1, 2, 3, … and never reused;
// only peers of this process's own user stay connected. All socket work runs serially on `io` (which exactly
// one thread must run while the server is open); callbacks go to `mainExecutor`.
//
// Ownership of the path: start() refuses to take a socket that a live server answers on, and stop() removes
// the socket file only while it is still the one this server made.
class HubSocketServer final : public HubServer {
public:
    HubSocketServer(std::string socketPath, asio::io_context& io, asio::any_io_executor mainExecutor);
    ~HubSocketServer() override;

    HubSocketServer(const HubSocketServer&) = delete;
    HubSocketServer& operator=(const HubSocketServer&) = delete;

    const std::string& socketPath() const { return socketPath_; }

    void setCallbacks(HubServerCallbacks callbacks) override;
    // Makes the socket folder (0700), binds and listens. Fails with a readable text when the path is empty or
    // longer than 103 bytes, another live server owns it, the lock file beside the socket ("<path>.lock") is a
    // symbolic link or no regular file of this user, another process holds that lock for longer than a
    // quarter of a second, or a system call fails. Never waits longer than that on the lock.
    Result<Ok, std::string> start() override;
    void send(const HubMessage& message, int connectionId) override;
    // Blocks until the I/O side has closed everything; safe inside a handler running on `io`. Leaves the
    // socket file in place when the lock cannot be had within the same bounded wait.
    void stop() override;

    // Whether the peer of a connected Unix socket runs as this process's user; false when it cannot be told.
    static bool peerUidMatches(int fd);

    class Impl;

private:
    std::string socketPath_;
    std::shared_ptr<Impl> impl_;
};

}  // namespace veska
