/*
 * Opens a TCP connection, with TLS on top if asked, and moves bytes over it. open() goes through
 * name look-up, connect and handshake in turn, and must succeed before anything is read or
 * written. Reads and writes go through tls_ when it exists and straight to the socket otherwise.
 * close() is final: it sets closed_, which open() checks at its start and after each wait, so a
 * closed stream cannot be opened again.
 */
#include "VeskaNet/Io/ClientStream.h"

#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <charconv>

#include <asio/connect.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/read.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

namespace veska {

namespace {

// Makes each operation return its error as a value, where plain use_awaitable would throw it.
constexpr auto useAwaitableTuple = asio::experimental::as_tuple(asio::use_awaitable);

bool isIpAddress(const std::string& host) {
    std::error_code error;
    asio::ip::make_address(host, error);
    return !error;
}

// Takes the oldest entry of OpenSSL's error queue. An empty queue gives code 0, which would read
// as success, so a general error stands in for it.
std::error_code lastTlsError() {
    const unsigned long code = ::ERR_get_error();
    if (code == 0) {
        return asio::error::invalid_argument;
    }
    return {static_cast<int>(code), asio::error::get_ssl_category()};
}

}  // namespace

ClientStream::ClientStream(asio::any_io_executor executor, TlsOptions tlsOptions)
    : executor_(executor), tlsOptions_(std::move(tlsOptions)), socket_(executor) {}

ClientStream::~ClientStream() = default;

// The host is taken by value because the coroutine still needs it after its waits, for the
// certificate check.
asio::awaitable<std::error_code> ClientStream::open(std::string host, std::uint16_t port, StreamSecurity security) {
    if (closed_) {
        co_return asio::error::operation_aborted;
    }
    std::vector<asio::ip::tcp::endpoint> endpoints;
    std::error_code addressError;
    const auto address = asio::ip::make_address(host, addressError);
    if (!addressError) {
        endpoints.emplace_back(address, port);
    } else {
        // Kept as a member so that close() can cancel it during the wait.
        lookup_ = std::make_unique<NameLookup>(executor_);
        const auto resolveError = co_await lookup_->resolve(host, port, endpoints);
        // Checked before the result, here and after the later waits, so that closing is reported
        // as operation_aborted whatever the step itself returned.
        if (closed_) {
            co_return asio::error::operation_aborted;
        }
        if (resolveError) {
            co_return resolveError;
        }
    }
    auto [connectError, endpoint] = co_await asio::async_connect(socket_, endpoints, useAwaitableTuple);
    if (closed_) {
        co_return asio::error::operation_aborted;
    }
    if (connectError) {
        co_return connectError;
    }
    std::error_code ignored;
    // Sends small writes without delay. A failure costs only latency, so it is ignored.
    socket_.set_option(asio::ip::tcp::no_delay(true), ignored);
    if (security == StreamSecurity::plain) {
        co_return std::error_code{};
    }

    tlsContext_ = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_client);
    SSL_CTX* context = tlsContext_->native_handle();
    if (SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION) != 1) {
        co_return lastTlsError();
    }
    std::error_code trustError;
    // A given CA file takes the place of the system's default certificates; the two are not
    // combined.
    if (tlsOptions_.trustedCaFile) {
        tlsContext_->load_verify_file(*tlsOptions_.trustedCaFile, trustError);
    } else {
        tlsContext_->set_default_verify_paths(trustError);
    }
    if (trustError) {
        co_return trustError;
    }
    tlsContext_->set_verify_mode(asio::ssl::verify_peer);

    tls_ = std::make_unique<asio::ssl::stream<asio::ip::tcp::socket&>>(socket_, *tlsContext_);
    SSL* ssl = tls_->native_handle();
    X509_VERIFY_PARAM* verify = SSL_get0_param(ssl);
    // verify_peer alone checks the certificate chain, not whom it was issued to. The expected host
    // has to be set here, before the handshake.
    if (isIpAddress(host)) {
        // Addresses are matched against IP entries of subjectAltName; SNI carries names only.
        if (X509_VERIFY_PARAM_set1_ip_asc(verify, host.c_str()) != 1) {
            co_return lastTlsError();
        }
    } else {
        // A wildcard that fills a whole label still matches; one that shares its label with other
        // characters, such as "www*", does not.
        X509_VERIFY_PARAM_set_hostflags(verify, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        // The first call sets the name that the certificate must match, the second sends the name
        // to the server so that it can choose a certificate.
        if (SSL_set1_host(ssl, host.c_str()) != 1 || SSL_set_tlsext_host_name(ssl, host.c_str()) != 1) {
            co_return lastTlsError();
        }
    }
    auto [handshakeError] = co_await tls_->async_handshake(asio::ssl::stream_base::client, useAwaitableTuple);
    if (closed_) {
        co_return asio::error::operation_aborted;
    }
    if (handshakeError) {
        // The handshake error says only that verification failed, so the verifier's reason is kept
        // for openFailure(). A handshake that failed for another reason leaves the verdict at
        // X509_V_OK and the text empty.
        const long verdict = SSL_get_verify_result(ssl);
        if (verdict != X509_V_OK) {
            certificateRefusal_ = X509_verify_cert_error_string(verdict);
        }
    }
    co_return handshakeError;
}

std::system_error ClientStream::openFailure(const std::error_code& error) const {
    if (certificateRefusal_.empty()) {
        return std::system_error(error);
    }
    return std::system_error(error, "server certificate refused (" + certificateRefusal_ + ")");
}

// The memory behind buffer and the variable behind bytesRead must both live until the wait ends.
// The count is set even when an error is returned.
asio::awaitable<std::error_code> ClientStream::readSome(asio::mutable_buffer buffer, std::size_t& bytesRead) {
    std::error_code error;
    if (tls_) {
        std::tie(error, bytesRead) = co_await tls_->async_read_some(buffer, useAwaitableTuple);
    } else {
        std::tie(error, bytesRead) = co_await socket_.async_read_some(buffer, useAwaitableTuple);
    }
    co_return error;
}

// Finishes when the whole buffer is written or an error occurs. The count is dropped, so after an
// error the caller cannot tell how much was sent.
asio::awaitable<std::error_code> ClientStream::writeAll(asio::const_buffer buffer) {
    std::error_code error;
    std::size_t written = 0;
    if (tls_) {
        std::tie(error, written) = co_await asio::async_write(*tls_, buffer, useAwaitableTuple);
    } else {
        std::tie(error, written) = co_await asio::async_write(socket_, buffer, useAwaitableTuple);
    }
    co_return error;
}

asio::awaitable<std::error_code> ClientStream::writeAll(const std::vector<asio::const_buffer>& buffers) {
    std::error_code error;
    std::size_t written = 0;
    if (tls_) {
        std::tie(error, written) = co_await asio::async_write(*tls_, buffers, useAwaitableTuple);
    } else {
        std::tie(error, written) = co_await asio::async_write(socket_, buffers, useAwaitableTuple);
    }
    co_return error;
}

std::size_t ClientStream::writeNow(asio::const_buffer buffer, std::error_code& error) {
    error.clear();
    if (tls_ || !socket_.is_open()) {
        return 0;
    }
    // Asio's own operations keep the descriptor non-blocking already; this makes the synchronous write
    // return "would block" instead of waiting.
    if (!socket_.non_blocking()) {
        socket_.non_blocking(true, error);
        if (error) {
            // Failing to switch the mode is treated as a socket that takes nothing now, not as a
            // broken connection.
            error.clear();
            return 0;
        }
    }
    const std::size_t written = socket_.write_some(buffer, error);
    if (error == asio::error::would_block || error == asio::error::try_again) {
        error.clear();
        return 0;
    }
    // May be less than the buffer's size; the caller still has to send the rest.
    return error ? 0 : written;
}

// May be called repeatedly and at any stage of open(). The TCP connection is shut down directly,
// without a TLS close message, so nothing here waits for the peer.
void ClientStream::close() {
    closed_ = true;
    if (lookup_) {
        lookup_->cancel();
    }
    std::error_code ignored;
    if (socket_.is_open()) {
        socket_.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    }
    socket_.close(ignored);
}

}  // namespace veska
