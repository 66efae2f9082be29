#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/buffer.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/ssl/context.hpp>
#include <asio/ssl/stream.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "VeskaNet/Io/TlsOptions.h"

namespace veska {

enum class StreamSecurity { plain, tls };

// A client byte stream over TCP, optionally wrapped in verified TLS. Lives on one event loop: every member
// is called on that loop's thread. Failures come back as error codes, never as exceptions.
class ClientStream {
public:
    ClientStream(asio::any_io_executor executor, TlsOptions tlsOptions);
    ~ClientStream();

    // Resolves the host, tries every address it has in order, then runs the TLS handshake with
    // certificate verification. The host may be a name or an IP address (IPv6 without brackets).
    asio::awaitable<std::error_code> open(std::string host, std::uint16_t port, StreamSecurity security);

    asio::awaitable<std::error_code> readSome(asio::mutable_buffer buffer, std::size_t& bytesRead);
    asio::awaitable<std::error_code> writeAll(asio::const_buffer buffer);
    // One gathered write of every buffer in order; `buffers` must outlive the wait.
    asio::awaitable<std::error_code> writeAll(const std::vector<asio::const_buffer>& buffers);

    // Cancels a pending resolve and closes the socket; pending operations end with operation_aborted. A name
    // look-up already running still finishes in the background: callers that must not wait for it race
    // their own abort signal against open().
    void close();

    bool isOpen() const { return socket_.is_open(); }

private:
    asio::any_io_executor executor_;
    TlsOptions tlsOptions_;
    asio::ip::tcp::resolver resolver_;
    asio::ip::tcp::socket socket_;
    std::unique_ptr<asio::ssl::context> tlsContext_;
    std::unique_ptr<asio::ssl::stream<asio::ip::tcp::socket&>> tls_;
    bool closed_ = false;
};

}  // namespace veska
