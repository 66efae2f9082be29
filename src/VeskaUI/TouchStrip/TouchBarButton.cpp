/*
 * Keeps one strip item in step with the host through an installed flag: install() sets it, while
 * reassert() and remove() act only when it is set. Colours and the label bypass that flag and go
 * to the host in either state.
 */
#include "VeskaUI/TouchStrip/TouchBarButton.h"

#include <utility>

#include "VeskaUiModel/Text/UiString.h"

namespace veska {

TouchBarButton::TouchBarButton(TouchStripHost& host, std::string itemIdentifier)
    : host_(host), itemIdentifier_(std::move(itemIdentifier)) {
    host_.setAccessibilityLabel(UiStrings::text(UiString::startDictation));
}

bool TouchBarButton::install() {
    if (installed_) {
        return true;
    }
    if (!host_.available()) {
        return false;
    }
    host_.addItem(itemIdentifier_);
    host_.setPresence(itemIdentifier_, true);
    installed_ = true;
    return true;
}

void TouchBarButton::reassert() {
    if (!installed_ || !host_.available()) {
        return;
    }
    host_.addItem(itemIdentifier_);
    host_.setPresence(itemIdentifier_, true);
}

void TouchBarButton::remove() {
    // While the host is unavailable the flag stays set, so a later remove() can still take the
    // item away.
    if (!installed_ || !host_.available()) {
        return;
    }
    host_.setPresence(itemIdentifier_, false);
    host_.removeItem(itemIdentifier_);
    installed_ = false;
}

void TouchBarButton::update(MicLook look, const std::string& accessibilityLabel) {
    host_.setColors(MicLooks::buttonColors(look));
    // The host holds the label, so no copy is kept here; an unset label counts as different and is
    // written.
    const std::optional<std::string> current = host_.accessibilityLabel();
    if (current && *current == accessibilityLabel) {
        return;
    }
    host_.setAccessibilityLabel(accessibilityLabel);
}

void TouchBarButton::tapped() {
    if (onTap) {
        onTap();
    }
}

}  // namespace veska
