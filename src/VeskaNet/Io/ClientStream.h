#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/buffer.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/ssl/context.hpp>
#include <asio/ssl/stream.hpp>

#include "VeskaNet/Io/NameLookup.h"
#include "VeskaNet/Io/TlsOptions.h"

namespace veska {

enum class StreamSecurity { plain, tls };

// A client byte stream over TCP, optionally wrapped in verified TLS. Lives on one event loop (which other
// streams may share): every member is called on that loop's executor. Failures come back as error codes,
// never as exceptions.
class ClientStream {
public:
    ClientStream(asio::any_io_executor executor, TlsOptions tlsOptions);
    ~ClientStream();

    // Resolves the host, tries every address it has in order, then runs the TLS handshake with
    // certificate verification. The host may be a name or an IP address (IPv6 without brackets); a name is
    // looked up on a thread of its own (NameLookup), an address needs no look-up.
    asio::awaitable<std::error_code> open(std::string host, std::uint16_t port, StreamSecurity security);
    // What a caller throws for a failed open(): `error`, and when the server's certificate was refused, the
    // verifier's reason with it ("certificate has expired", "hostname mismatch"...), which the TLS error's own
    // text ("certificate verify failed") leaves out.
    std::system_error openFailure(const std::error_code& error) const;

    asio::awaitable<std::error_code> readSome(asio::mutable_buffer buffer, std::size_t& bytesRead);
    asio::awaitable<std::error_code> writeAll(asio::const_buffer buffer);
    // One gathered write of every buffer in order; `buffers` must outlive the wait.
    asio::awaitable<std::error_code> writeAll(const std::vector<asio::const_buffer>& buffers);
    // Writes what the socket takes of `buffer` at once, without waiting: the number of bytes written (0 when
    // it takes none now, and always for TLS, whose records cannot be cut short this way). `error` is a
    // failure of the connection, never "would block". Only while no other write of the stream is under way.
    std::size_t writeNow(asio::const_buffer buffer, std::error_code& error);

    // Ends a pending name look-up and closes the socket; pending operations end with operation_aborted at
    // once. A look-up already running finishes in the background, unwaited for.
    void close();

    bool isOpen() const { return socket_.is_open(); }

private:
    asio::any_io_executor executor_;
    TlsOptions tlsOptions_;
    std::unique_ptr<NameLookup> lookup_;
    asio::ip::tcp::socket socket_;
    std::unique_ptr<asio::ssl::context> tlsContext_;
    std::unique_ptr<asio::ssl::stream<asio::ip::tcp::socket&>> tls_;
    bool closed_ = false;
    std::string certificateRefusal_;
};

}  // namespace veska
