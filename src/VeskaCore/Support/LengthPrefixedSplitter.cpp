#include "VeskaCore/Support/LengthPrefixedSplitter.h"

#include <cstdint>

namespace veska {

std::vector<std::string> LengthPrefixedSplitter::push(std::string_view data) {
    std::vector<std::string> payloads;
    if (stopped_) {
        return payloads;
    }
    buffer_.append(data);
    std::size_t position = 0;
    while (buffer_.size() - position >= 4) {
        std::uint32_t length = 0;
        for (int i = 3; i >= 0; --i) {
            length = (length << 8) | static_cast<std::uint8_t>(buffer_[position + static_cast<std::size_t>(i)]);
        }
        if (length > maxLength_) {
            stopped_ = true;
            buffer_.clear();
            buffer_.shrink_to_fit();
            return payloads;
        }
        if (buffer_.size() - position - 4 < length) {
            break;
        }
        payloads.emplace_back(buffer_, position + 4, length);
        position += 4 + length;
    }
    // Consumed frames leave the buffer once per call, so a burst of small frames costs one move, not one each.
    buffer_.erase(0, position);
    return payloads;
}

}  // namespace veska
