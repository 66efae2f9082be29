#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace veska {

// Incremental reader of one HTTP/1.x response on llhttp, with bounded buffering: the head and the body each
// have a byte limit, and going over either stops the parser in `overLimit`. The head of a 101 reply ends the
// HTTP part of the connection: `feed` then consumes no byte beyond it, the rest belongs to the new protocol.
// Bodies framed by Content-Length, chunked encoding or the end of the connection are all read.
// Not thread-safe.
class HttpResponseParser {
public:
    enum class State {
        head,       // the status line and headers are still arriving
        body,       // head complete, body still arriving
        complete,   // the whole response was read
        switched,   // a 101 head was read; nothing after it was consumed
        truncated,  // the connection ended in the middle of the response
        overLimit,  // the head or the body went over its limit
        malformed,  // not HTTP/1.x
    };

    struct Limits {
        std::size_t maxHeadSize;
        std::size_t maxBodySize;
    };

    explicit HttpResponseParser(Limits limits);
    ~HttpResponseParser();
    HttpResponseParser(const HttpResponseParser&) = delete;
    HttpResponseParser& operator=(const HttpResponseParser&) = delete;

    // Consumes bytes and returns how many were used: all of them, except after the head of a 101 reply.
    // Bytes given once the parser has left `head` and `body` are not consumed.
    std::size_t feed(std::string_view bytes);

    // The connection ended: completes a body that runs to the end of the connection, otherwise marks a
    // response that had not finished as truncated.
    void finish();

    State state() const { return state_; }
    bool headComplete() const { return headComplete_; }
    int status() const { return status_; }
    const std::vector<std::pair<std::string, std::string>>& headers() const { return headers_; }
    // The first header of that name, compared without regard to ASCII case.
    std::optional<std::string_view> header(std::string_view name) const;
    const std::string& body() const { return body_; }

private:
    struct Parser;
    friend struct Parser;

    std::unique_ptr<Parser> parser_;
    Limits limits_;
    State state_ = State::head;
    bool headComplete_ = false;
    bool headerValueLast_ = false;
    std::size_t headBytes_ = 0;
    int status_ = 0;
    std::vector<std::pair<std::string, std::string>> headers_;
    std::string body_;
};

}  // namespace veska
