#include "VeskaHub/Hub/NativeMessagingReader.h"

namespace veska {

std::vector<std::string> NativeMessagingReader::append(std::string_view data) {
    std::vector<std::string> payloads = splitter_.push(data);
    if (splitter_.stopped()) {
        // The owner closes the connection: nothing of the call that broke the stream is acted on.
        return {};
    }
    return payloads;
}

}  // namespace veska
