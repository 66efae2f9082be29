/*
 * Tells a click from a vertical drag by comparing each pointer position with the one stored at the
 * press; release() reports the outcome and clears the state for the next press.
 */
#include "VeskaUI/MicPanel/MicGesture.h"

#include "VeskaUiModel/EdgePlacement/EdgePlacement.h"

namespace veska {

void MicGesture::press(UiPoint pointer, std::optional<UiPoint> windowOrigin) {
    pressPointer_ = pointer;
    pressOrigin_ = windowOrigin;
    dragged_ = false;
}

std::optional<UiPoint> MicGesture::move(UiPoint pointer) {
    if (!pressPointer_ || !pressOrigin_) {
        return std::nullopt;
    }
    if (!dragged_ && EdgePlacement::isClick(*pressPointer_, pointer)) {
        return std::nullopt;
    }
    dragged_ = true;
    // Measured from the press, not the previous step: origin y 100 with the pointer going from 300
    // to 320 gives 120.
    return UiPoint{pressOrigin_->x, pressOrigin_->y + pointer.y - pressPointer_->y};
}

MicGesture::Release MicGesture::release() {
    if (!pressPointer_) {
        return Release::none;
    }
    const bool wasDrag = dragged_;
    dragged_ = false;
    pressPointer_.reset();
    pressOrigin_.reset();
    return wasDrag ? Release::dragEnded : Release::click;
}

}  // namespace veska
