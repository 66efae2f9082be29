#include "VeskaUiModel/Bubble/BubblePresentation.h"

#include <algorithm>

namespace veska {

std::vector<std::string> BubblePresentation::strings() const {
    std::vector<std::string> texts;
    if (title) {
        texts.push_back(*title);
    }
    texts.push_back(body);
    for (const BubbleButton button : buttons) {
        texts.push_back(BubbleButtons::label(button));
    }
    return texts;
}

std::optional<BubbleButton> BubblePresentation::destructiveButton() const {
    if (offers(BubbleButton::cancel)) {
        return BubbleButton::discardAndStartNew;
    }
    return std::nullopt;
}

bool BubblePresentation::offers(BubbleButton button) const {
    return std::find(buttons.begin(), buttons.end(), button) != buttons.end();
}

}  // namespace veska
