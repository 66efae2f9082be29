/*
 * Reads one HTTP response piece by piece through llhttp and keeps its status, headers and body.
 * feed() hands bytes to llhttp, whose callbacks store the data and move the state from head to
 * body and on to complete or switched. feed() itself turns limits and syntax errors into overLimit
 * or malformed, and finish() settles what the end of the connection means. Once the state has left
 * head and body, both calls do nothing.
 */
#include "VeskaNet/Http/HttpResponseParser.h"

#include <llhttp.h>

#include <algorithm>

#include "VeskaNet/Support/AsciiText.h"

namespace veska {

struct HttpResponseParser::Parser {
    llhttp_t parser;
    llhttp_settings_t settings;
    // Tells the refusal made by onBody apart from a syntax error, as llhttp_execute() reports a
    // failure for both.
    bool bodyOverLimit = false;

    static HttpResponseParser& owner(llhttp_t* p) { return *static_cast<HttpResponseParser*>(p->data); }

    // llhttp may deliver one name in several pieces, such as "Con" and "tent-Length" from two
    // reads. A new entry starts only for the first header or after a value; otherwise the piece
    // extends the current name.
    static int onHeaderField(llhttp_t* p, const char* at, std::size_t length) {
        auto& self = owner(p);
        if (self.headerValueLast_ || self.headers_.empty()) {
            self.headers_.emplace_back();
            self.headerValueLast_ = false;
        }
        self.headers_.back().first.append(at, length);
        return 0;
    }

    static int onHeaderValue(llhttp_t* p, const char* at, std::size_t length) {
        auto& self = owner(p);
        if (self.headers_.empty()) {
            return -1;
        }
        self.headerValueLast_ = true;
        self.headers_.back().second.append(at, length);
        return 0;
    }

    static int onHeadersComplete(llhttp_t* p) {
        auto& self = owner(p);
        self.headComplete_ = true;
        self.status_ = llhttp_get_status_code(p);
        if (self.status_ == 101) {
            // No body, and stop right after the head: what follows is WebSocket framing.
            self.state_ = State::switched;
            return 2;
        }
        self.state_ = State::body;
        return 0;
    }

    static int onBody(llhttp_t* p, const char* at, std::size_t length) {
        auto& self = owner(p);
        // Cannot wrap, because body_ never grows past the limit. With a limit of 1048576 and
        // 1048000 bytes held, room is 576: a piece of 576 fits, while one of 1000 is cut to 576
        // and stops the parser.
        const std::size_t room = self.limits_.maxBodySize - self.body_.size();
        if (length > room) {
            // What fits is kept: a caller may still judge a reply by the start of its body.
            self.body_.append(at, room);
            self.parser_->bodyOverLimit = true;
            return -1;
        }
        self.body_.append(at, length);
        return 0;
    }

    static int onMessageComplete(llhttp_t* p) {
        auto& self = owner(p);
        // The end of a 101 head is the end of a message too, and must not overwrite switched.
        if (self.state_ != State::switched) {
            self.state_ = State::complete;
        }
        // One response per parser: a following keep-alive response is none of our business.
        return HPE_PAUSED;
    }
};

HttpResponseParser::HttpResponseParser(Limits limits) : parser_(std::make_unique<Parser>()), limits_(limits) {
    llhttp_settings_init(&parser_->settings);
    parser_->settings.on_header_field = &Parser::onHeaderField;
    parser_->settings.on_header_value = &Parser::onHeaderValue;
    parser_->settings.on_headers_complete = &Parser::onHeadersComplete;
    parser_->settings.on_body = &Parser::onBody;
    parser_->settings.on_message_complete = &Parser::onMessageComplete;
    llhttp_init(&parser_->parser, HTTP_RESPONSE, &parser_->settings);
    // Set after llhttp_init(), which clears the whole structure; owner() depends on it in each
    // callback.
    parser_->parser.data = this;
}

HttpResponseParser::~HttpResponseParser() = default;

std::size_t HttpResponseParser::feed(std::string_view bytes) {
    if (state_ != State::head && state_ != State::body) {
        return 0;
    }
    std::size_t offered = bytes.size();
    if (state_ == State::head) {
        // Offer no more than the head may still take, so an endless head is cut at the limit exactly.
        offered = std::min(offered, limits_.maxHeadSize - headBytes_);
    }
    const llhttp_errno_t result = llhttp_execute(&parser_->parser, bytes.data(), offered);
    std::size_t consumed = offered;
    if (result == HPE_PAUSED_UPGRADE || result == HPE_PAUSED) {
        // llhttp stopped early, so only the bytes up to its stopping point count as used.
        consumed = static_cast<std::size_t>(llhttp_get_error_pos(&parser_->parser) - bytes.data());
    } else if (result != HPE_OK) {
        state_ = parser_->bodyOverLimit ? State::overLimit : State::malformed;
        return offered;
    }
    // Counts only while the head is unfinished. With a limit of 65536 and 60000 bytes read, a
    // piece of 10000 is offered as 5536; if the head still has not ended, the limit is reached.
    if (state_ == State::head) {
        headBytes_ += consumed;
        if (headBytes_ >= limits_.maxHeadSize) {
            state_ = State::overLimit;
            return consumed;
        }
    }
    if (state_ == State::body && consumed < bytes.size() && offered < bytes.size()) {
        // The head ended inside the offered prefix; the body continues in the rest.
        return consumed + feed(bytes.substr(consumed));
    }
    return consumed;
}

void HttpResponseParser::finish() {
    if (state_ != State::head && state_ != State::body) {
        return;
    }
    const llhttp_errno_t result = llhttp_finish(&parser_->parser);
    // For a body that runs to the end of the connection, llhttp_finish() calls onMessageComplete,
    // whose pause code can come back as the result. The state is therefore checked before the
    // result.
    if (state_ == State::complete) {
        return;
    }
    state_ = (result == HPE_OK && state_ == State::body) ? State::complete : State::truncated;
    if (result == HPE_OK && !headComplete_) {
        state_ = State::truncated;
    }
}

// The view points into headers_, so a later feed() that adds headers may invalidate it.
std::optional<std::string_view> HttpResponseParser::header(std::string_view name) const {
    for (const auto& [headerName, value] : headers_) {
        if (AsciiText::equalsIgnoringCase(headerName, name)) {
            return std::string_view(value);
        }
    }
    return std::nullopt;
}

}  // namespace veska
