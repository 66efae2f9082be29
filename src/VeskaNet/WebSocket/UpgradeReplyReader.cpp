/*
 * Decides what a server's answer to the upgrade request means. feed() passes bytes to the HTTP
 * parser and lets judge() look at the parser's state; finish() does the same once no more bytes
 * can come, and turns a still open question into Lost. judge() itself keeps no state, so it can
 * run after each chunk until it gives an outcome, which feed() remembers in decided_.
 */
#include "VeskaNet/WebSocket/UpgradeReplyReader.h"

#include <algorithm>

#include "VeskaNet/Support/AsciiText.h"
#include "VeskaNet/Support/NetError.h"
#include "VeskaNet/WebSocket/UpgradeRequest.h"

namespace veska {

namespace {

// True when a comma-separated header value lists `token`.
bool listsToken(std::string_view value, std::string_view token) {
    // For "keep-alive, Upgrade" the first round compares "keep-alive" and the second, where no
    // comma is left, the trimmed "Upgrade". Whole items are compared, so "upgrade-x" does not
    // match.
    while (true) {
        const auto comma = value.find(',');
        if (AsciiText::equalsIgnoringCase(AsciiText::trimmed(value.substr(0, comma)), token)) {
            return true;
        }
        if (comma == std::string_view::npos) {
            return false;
        }
        value.remove_prefix(comma + 1);
    }
}

}  // namespace

UpgradeReplyReader::UpgradeReplyReader(std::string_view requestKey)
    : expectedAccept_(UpgradeRequest::acceptFor(requestKey)), parser_({maxHeadSize, maxBodySize}) {}

std::optional<UpgradeReplyReader::Outcome> UpgradeReplyReader::feed(std::string_view bytes) {
    if (decided_) {
        return std::nullopt;
    }
    const std::size_t consumed = parser_.feed(bytes);
    // What the parser did not consume follows the reply and may already hold frames. The minimum
    // keeps substr() from throwing should the count exceed the chunk.
    auto outcome = judge(bytes.substr(std::min(consumed, bytes.size())));
    decided_ = outcome.has_value();
    return outcome;
}

UpgradeReplyReader::Outcome UpgradeReplyReader::finish() {
    parser_.finish();
    auto outcome = judge({});
    decided_ = true;
    if (outcome) {
        return *outcome;
    }
    return Lost{};
}

std::optional<UpgradeReplyReader::Outcome> UpgradeReplyReader::judge(std::string_view rest) {
    using State = HttpResponseParser::State;
    const State state = parser_.state();
    if (state == State::overLimit) {
        // A refusal with an oversized body is still the refusal, judged by the body's first 64 KiB; an
        // oversized head or any other reply is no answer at all.
        if (parser_.headComplete() && parser_.status() == 426) {
            return Refused{426, parser_.body()};
        }
        return Lost{};
    }
    if (!parser_.headComplete()) {
        if (state == State::malformed) {
            return Invalid{NetError::malformedReply};
        }
        if (state == State::truncated) {
            return Lost{};
        }
        return std::nullopt;
    }
    const int status = parser_.status();
    if (status == 426) {
        // A refusal body cut short or garbled still counts as the refusal, with what arrived of it.
        if (state == State::body) {
            return std::nullopt;
        }
        return Refused{426, parser_.body()};
    }
    // Needs only the head, so a refusal does not wait for a body.
    if (status != 101) {
        return Refused{status, std::nullopt};
    }
    const auto upgrade = parser_.header("Upgrade");
    const auto connection = parser_.header("Connection");
    // UpgradeRequest::write() offers no extension or subprotocol of its own, so a reply that
    // selects one is rejected here.
    if (!upgrade || !AsciiText::equalsIgnoringCase(AsciiText::trimmed(*upgrade), "websocket") || !connection ||
        !listsToken(*connection, "upgrade") || parser_.header("Sec-WebSocket-Extensions") ||
        parser_.header("Sec-WebSocket-Protocol")) {
        return Invalid{NetError::notWebSocketUpgrade};
    }
    const auto accept = parser_.header("Sec-WebSocket-Accept");
    // Compared with case, unlike the tokens above, because letter case carries data in Base64.
    if (!accept || AsciiText::trimmed(*accept) != expectedAccept_) {
        return Invalid{NetError::badAcceptKey};
    }
    return Accepted{std::string(rest)};
}

}  // namespace veska
