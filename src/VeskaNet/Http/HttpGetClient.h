#pragma once

#include <chrono>
#include <cstddef>
#include <string>

#include "VeskaCore/Runtime/Awaitable.h"
#include "VeskaCore/Support/HttpHeaders.h"
#include "VeskaCore/Support/Url.h"
#include "VeskaNet/Io/TlsOptions.h"

namespace veska {

struct HttpGetResponse {
    int status = 0;
    std::string body;

    friend bool operator==(const HttpGetResponse&, const HttpGetResponse&) = default;
};

// A one-shot HTTP/1.1 GET for small documents such as the service status: "http" and "https" only, TLS
// always verified, bodies framed by Content-Length, chunked encoding or the end of the connection, at most
// 1 MiB of body, redirects not followed (a 3xx is returned like any other status). The whole request, name
// look-up included, has a deadline; each request runs on an event loop of its own.
//
// get() throws std::system_error: NetError::unsupportedUrl, deadlineExceeded, responseTooLarge,
// malformedReply, or the network's or TLS's own error. Safe to call from any number of tasks at once.
class HttpGetClient {
public:
    static constexpr std::chrono::milliseconds defaultDeadline{5000};
    static constexpr std::size_t maxBodySize = 1048576;

    explicit HttpGetClient(TlsOptions tlsOptions = {}, std::chrono::milliseconds deadline = defaultDeadline);

    Awaitable<HttpGetResponse> get(const Url& url, const HttpHeaders& headers) const;

private:
    TlsOptions tlsOptions_;
    std::chrono::milliseconds deadline_;
};

}  // namespace veska
