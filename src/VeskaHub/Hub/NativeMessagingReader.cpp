#include "VeskaHub/Hub/NativeMessagingReader.h"

#include <cstdint>

#include "VeskaHub/Hub/NativeMessagingFrame.h"

namespace veska {

std::vector<std::string> NativeMessagingReader::append(std::string_view data) {
    std::vector<std::string> payloads;
    if (state_ == State::tooLarge) {
        return payloads;
    }
    buffer_.append(data);
    std::size_t position = 0;
    while (buffer_.size() - position >= 4) {
        std::uint32_t length = 0;
        for (int i = 3; i >= 0; --i) {
            length = (length << 8) | static_cast<std::uint8_t>(buffer_[position + static_cast<std::size_t>(i)]);
        }
        if (length > NativeMessagingFrame::maxMessageSize) {
            state_ = State::tooLarge;
            buffer_.clear();
            buffer_.shrink_to_fit();
            return {};
        }
        if (buffer_.size() - position - 4 < length) {
            break;
        }
        payloads.emplace_back(buffer_, position + 4, length);
        position += 4 + length;
    }
    // Consumed frames leave the buffer once per call, so a burst of small frames costs one move, not one
    // each.
    buffer_.erase(0, position);
    return payloads;
}

}  // namespace veska
