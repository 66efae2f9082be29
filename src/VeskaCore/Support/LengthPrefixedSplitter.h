#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace veska {

// Cuts a byte stream of frames, each the payload's length as an unsigned 32-bit number, least significant
// byte first, then the payload (the framing of the browser's native messaging), delivered in arbitrary
// pieces, back into payloads. A length above `maxLength` stops the splitter for good: it drops what it holds
// and every later push gives nothing. Whether the payloads completed before the bad length in that same push
// still count is the caller's choice: push() returns them and stopped() says the stream ended. A plain value
// owned by one caller; not thread-safe.
class LengthPrefixedSplitter {
public:
    explicit LengthPrefixedSplitter(std::size_t maxLength) : maxLength_(maxLength) {}

    // The payloads these bytes completed, oldest first, up to the first length above the limit.
    std::vector<std::string> push(std::string_view data);

    bool stopped() const { return stopped_; }
    std::size_t maxLength() const { return maxLength_; }

private:
    std::size_t maxLength_;
    std::string buffer_;
    bool stopped_ = false;
};

}  // namespace veska
