#pragma once

#include <functional>

#include "VeskaUiModel/Platform/PermissionAccess.h"

namespace veska {

// The permissions of a Linux desktop session: the microphone is granted when the sound server answers;
// accessibility is the accessibility bus's `IsEnabled` (property of `org.a11y.Status` on the session bus's
// `org.a11y.Bus` service), and enabling it sets that property; synthesised input and input monitoring follow
// the display: available on an X11 session, unavailable on Wayland. Where the accessibility bus cannot be reached
// at all (the accessibility layer is its unavailable form) nothing asks or sets anything: accessibility is not
// granted and cannot be, and its row says why.
//
// Thread: GUI thread (the session bus connection is the toolkit's). Each bus call waits at most one second.
class SessionPermissionAccess final : public PermissionAccess {
public:
    enum class Display { x11, wayland, none };
    enum class AccessibilityBus { reachable, missing };
    using MicrophoneProbe = std::function<bool()>;

    // What the row of accessibility shows where there is no bus to turn on.
    static constexpr const char* kNoBusText = "No accessibility bus on this desktop";

    // `microphone` defaults to asking the sound server (PulseServerProbe).
    explicit SessionPermissionAccess(Display display, MicrophoneProbe microphone = {},
                                     AccessibilityBus bus = AccessibilityBus::reachable);

    // X11 when the session is not a Wayland one and an X display is named; Wayland when the session says so.
    static Display displayOfSession();

    bool microphoneAnswers() override;
    bool accessibilityEnabled() override;
    bool syntheticInputAvailable() override { return display_ == Display::x11; }
    bool inputMonitoringAvailable() override { return display_ == Display::x11; }
    Result<Ok, std::string> enableAccessibility() override;
    std::optional<std::string> whyUngrantable(Permission permission) override;

private:
    Display display_;
    MicrophoneProbe microphone_;
    AccessibilityBus bus_;
};

}  // namespace veska
