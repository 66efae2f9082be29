#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "VeskaCore/Support/LengthPrefixedSplitter.h"
#include "VeskaHub/Hub/NativeMessagingFrame.h"

namespace veska {

// Cuts one connection's incoming byte stream, delivered in arbitrary pieces, back into native-messaging
// payloads. A length above NativeMessagingFrame::maxMessageSize is fatal for the stream: the reader turns
// tooLarge for good, and the owner closes the connection. A payload that is no hub message is no framing
// error; the message decoder judges it. One reader per connection, not thread-safe.
class NativeMessagingReader {
public:
    enum class State { reading, tooLarge };

    // The payloads these bytes completed, oldest first. When the stream turns tooLarge in this call, the
    // payloads it completed before the bad length are dropped too, and every later call gives nothing.
    std::vector<std::string> append(std::string_view data);

    State state() const { return splitter_.stopped() ? State::tooLarge : State::reading; }
    bool isTooLarge() const { return splitter_.stopped(); }

private:
    LengthPrefixedSplitter splitter_{NativeMessagingFrame::maxMessageSize};
};

}  // namespace veska
