#pragma once

#include <chrono>

#include <asio/any_io_executor.hpp>

#include "VeskaNet/Io/TlsOptions.h"

namespace veska {

// What every QtWebSocketTransport made for one purpose shares: where its sockets live and whom TLS trusts.
struct QtWebSocketSession {
    static constexpr std::chrono::milliseconds kDefaultRequestTimeout = std::chrono::seconds(60);

    // Runs work, in submission order and never inline, on a thread that runs Qt's event loop: the Qt main
    // executor (QtMainLoop::executor()). Every socket is made, used and destroyed there, and the transports'
    // queued sends run there.
    asio::any_io_executor socketExecutor;
    // Certificates are always verified by Qt's TLS stack: the system store, or only the CA file named here.
    TlsOptions tlsOptions;
    // How long the opening handshake (connection, TLS and upgrade) may take before the connection is given up.
    std::chrono::milliseconds requestTimeout = kDefaultRequestTimeout;
};

}  // namespace veska
