/*
 * Both functions test only whether a notice is present, so bubbleEvent() yields an input exactly
 * when allowsTake() refuses.
 */
#include "VeskaUiModel/Bubble/ApiGate.h"

namespace veska {

bool ApiGate::allowsTake(const std::optional<ApiInfo>& outdated) { return !outdated.has_value(); }

std::optional<BubbleInput> ApiGate::bubbleEvent(const std::optional<ApiInfo>& outdated) {
    if (!outdated) {
        return std::nullopt;
    }
    return BubbleInput::updateNeeded();
}

}  // namespace veska
