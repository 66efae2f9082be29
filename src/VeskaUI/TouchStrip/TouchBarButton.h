#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "VeskaUI/MicPanel/MicLook.h"
#include "VeskaUI/TouchStrip/TouchStripHost.h"

namespace veska {

// The microphone button in the touch strip's system-wide area: a tap does what a click on the on-screen
// microphone does, and its colours follow the microphone's look. Installed, removed and re-asserted by the
// shell as the settings and the system ask; where the host is unavailable it is simply not offered
// (install() answers false) and nothing else happens.
//
// GUI thread. The host must outlive the button.
class TouchBarButton {
public:
    // The identifier the shell gives the item.
    static constexpr std::string_view identifier = "ad.korvel.veska.mac.dictate";

    explicit TouchBarButton(TouchStripHost& host, std::string itemIdentifier = std::string(identifier));

    // Run on every tap; the shell sets it to its microphone click.
    std::function<void()> onTap;

    bool isAvailable() const { return host_.available(); }
    bool isInstalled() const { return installed_; }
    const std::string& itemIdentifier() const { return itemIdentifier_; }

    // Adds the item and makes it present; true when it is installed (also when it already was), false when
    // the host is unavailable.
    bool install();
    // Takes an installed item away; nothing otherwise.
    void remove();
    // Adds an installed item again and makes it present (after the system woke); nothing otherwise.
    void reassert();
    // The look's colours on every call; the label only when it differs from the button's current one.
    void update(MicLook look, const std::string& accessibilityLabel);
    // The button's action.
    void tapped();

private:
    TouchStripHost& host_;
    std::string itemIdentifier_;
    bool installed_ = false;
};

}  // namespace veska
