#pragma once

#include <optional>

#include "VeskaUiModel/EdgePlacement/UiPoint.h"

namespace veska {

// A press on the microphone disc becomes a click or a vertical drag: movement below the click slop on both
// axes is still a click; from the first step at or beyond it on either axis, every movement moves the window
// vertically by the pointer's vertical travel, and the release ends the drag instead of clicking. Without a
// window at the press no drag can start. Points are desktop points; only differences are used, so y-up and
// y-down coordinates both work. A plain value; pure.
class MicGesture {
public:
    enum class Release { none, click, dragEnded };

    void press(UiPoint pointer, std::optional<UiPoint> windowOrigin);
    // The window's new origin when this step moves it; none otherwise.
    std::optional<UiPoint> move(UiPoint pointer);
    // none without a press.
    Release release();

    bool pressed() const { return pressPointer_.has_value(); }
    bool dragging() const { return dragged_; }

private:
    std::optional<UiPoint> pressPointer_;
    std::optional<UiPoint> pressOrigin_;
    bool dragged_ = false;
};

}  // namespace veska
