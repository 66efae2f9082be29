#pragma once

#include <string>

#include "VeskaUiModel/Text/UiString.h"

namespace veska {

// A button of a bubble problem card.
enum class BubbleButton { retry, retryNow, discard, discardAndStartNew, cancel };

struct BubbleButtons {
    static UiString labelString(BubbleButton button);
    // "Retry", "Retry now", "Discard", "Discard and start new", "Cancel".
    static const std::string& label(BubbleButton button);
};

}  // namespace veska
