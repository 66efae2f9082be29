#pragma once

#include <optional>

#include "VeskaCore/Model/ApiInfo.h"
#include "VeskaUiModel/Bubble/BubbleInput.h"

namespace veska {

// The rule applied before a take starts: no take while the service has said that this client is outdated.
struct ApiGate {
    // True exactly when no outdated notice is stored.
    static bool allowsTake(const std::optional<ApiInfo>& outdated);
    // updateNeeded while a notice is stored, for the bubble to show instead of a take; none otherwise.
    static std::optional<BubbleInput> bubbleEvent(const std::optional<ApiInfo>& outdated);
};

}  // namespace veska
