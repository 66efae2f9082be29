#pragma once

#include <cstdint>
#include <memory>

#include <asio/any_io_executor.hpp>
#include <asio/io_context.hpp>

#include "VeskaHub/Server/HubServer.h"

namespace veska {

// The Word add-in's way into the hub: a WebSocket server on 127.0.0.1. Every accepted socket takes the next
// id from 1,000,001 up; the owner hears of a connection only once its opening handshake passed the channel's
// Origin and Host rules within the handshake time. Only peers whose TCP socket belongs to this process's user
// are served at all. All socket work runs serially on `io` (which exactly one thread must run while the server
// is open); callbacks go to `mainExecutor`.
class HubWebSocketServer final : public HubServer {
public:
    // Port 0 binds any free port (tests); boundPort() tells which.
    HubWebSocketServer(std::uint16_t port, asio::io_context& io, asio::any_io_executor mainExecutor);
    ~HubWebSocketServer() override;

    HubWebSocketServer(const HubWebSocketServer&) = delete;
    HubWebSocketServer& operator=(const HubWebSocketServer&) = delete;

    void setCallbacks(HubServerCallbacks callbacks) override;
    // Binds and listens on 127.0.0.1. The error text is the failing call's errno in decimal (for example
    // "98" when the port is taken), which is what the owner logs.
    Result<Ok, std::string> start() override;
    void send(const HubMessage& message, int connectionId) override;
    // Blocks until the I/O side has closed everything; safe inside a handler running on `io`.
    void stop() override;

    // The port bound by the last successful start(); 0 before.
    std::uint16_t boundPort() const { return boundPort_; }

    class Impl;

private:
    std::uint16_t configuredPort_;
    std::uint16_t boundPort_ = 0;
    std::shared_ptr<Impl> impl_;
};

}  // namespace veska
