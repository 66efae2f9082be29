#pragma once

#include <optional>
#include <string>
#include <vector>

#include "VeskaUiModel/Bubble/BubbleButton.h"

namespace veska {

// What a bubble card shows: an optional title, the body, and its buttons in order. Drawn by the bubble view and
// the popover's problem card. A plain value.
struct BubblePresentation {
    std::optional<std::string> title;
    std::string body;
    std::vector<BubbleButton> buttons;

    // The title when present, the body, then every button's label: the card's texts as the self-test logs them.
    std::vector<std::string> strings() const;
    // discardAndStartNew on the confirmation card (the one with cancel), drawn in the destructive style; none on
    // every other card.
    std::optional<BubbleButton> destructiveButton() const;
    bool offers(BubbleButton button) const;

    friend bool operator==(const BubblePresentation&, const BubblePresentation&) = default;
};

}  // namespace veska
