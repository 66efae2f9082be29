#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>

#include "VeskaNet/Http/HttpResponseParser.h"

namespace veska {

// Judges the server's reply to the upgrade request from bytes as they arrive. Status 426 waits for the end
// of its body; 403 and every other status but 101 are judged as soon as the head is in; a 101 head must meet
// RFC 6455 §4.1 for the request's key. The head and a 426 body are each limited to 64 KiB.
// Not thread-safe; one reader per connection attempt.
class UpgradeReplyReader {
public:
    static constexpr std::size_t maxHeadSize = 65536;
    static constexpr std::size_t maxBodySize = 65536;

    // The server switched to WebSocket; `leftover` are the bytes that followed the head (the first frames).
    struct Accepted {
        std::string leftover;
    };
    // The server refused with this status; `body` only for 426, the bytes received (possibly none).
    struct Refused {
        int status;
        std::optional<std::string> body;
    };
    // The connection ended, or the server sent more than the limits allow, before a judgement.
    struct Lost {};
    // The reply was not HTTP, or a 101 that does not complete the WebSocket handshake.
    struct Invalid {
        std::error_code error;
    };
    using Outcome = std::variant<Accepted, Refused, Lost, Invalid>;

    explicit UpgradeReplyReader(std::string_view requestKey);

    // The outcome once the bytes so far decide it; nothing while more are needed. After an outcome the
    // reader takes no more bytes.
    std::optional<Outcome> feed(std::string_view bytes);

    // The connection ended: always decides.
    Outcome finish();

private:
    std::optional<Outcome> judge(std::string_view rest);

    std::string expectedAccept_;
    HttpResponseParser parser_;
    bool decided_ = false;
};

}  // namespace veska
