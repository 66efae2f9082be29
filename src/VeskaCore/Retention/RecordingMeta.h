#pragma once

#include <chrono>
#include <optional>

#include "VeskaCore/Retention/RecordingID.h"

namespace veska {

// What the store keeps beside a recording's samples. Times keep their full precision here; the
// metadata file stores whole seconds, so a record read back may compare unequal to the one saved.
struct RecordingMeta {
    RecordingID id;
    std::chrono::system_clock::time_point createdAt;
    std::optional<std::chrono::system_clock::time_point> textArrivedAt;
    bool isWaiting = false;

    friend bool operator==(const RecordingMeta&, const RecordingMeta&) = default;
};

}  // namespace veska
