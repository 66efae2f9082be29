#pragma once

#include <optional>
#include <string>

#include "VeskaCore/Support/Result.h"
#include "VeskaUiModel/Settings/Permission.h"

namespace veska {

// What the desktop says about the application's permissions, and the one grant it can make on request.
//
// - microphone: the sound server answers a connection (nothing else gates recording on this desktop);
// - accessibility: the session's accessibility bus is enabled, so other programs expose their text fields;
// - synthesised input and input monitoring: the X11 server lets any client post keys and read the keyboard;
//   a Wayland session lets no client do either, and nothing can grant them there.
//
// Thread: GUI thread. Each query answers within a short bound (a bus call or a local connection with a time
// limit) and never throws; an answer that cannot be had is "not granted". Owned by the shell.
class PermissionAccess {
public:
    virtual ~PermissionAccess() = default;

    virtual bool microphoneAnswers() = 0;
    virtual bool accessibilityEnabled() = 0;
    virtual bool syntheticInputAvailable() = 0;
    virtual bool inputMonitoringAvailable() = 0;
    // Turns the accessibility bus on for the session; the failure's text when the bus refuses or is absent.
    // Programs started before may expose their fields only after a restart.
    virtual Result<Ok, std::string> enableAccessibility() = 0;
    // Why `permission` can never be granted on this desktop, in the words its settings row shows instead of the
    // request (nothing to ask the user for); nothing when it can be granted or asked for.
    virtual std::optional<std::string> whyUngrantable(Permission permission) = 0;
};

}  // namespace veska
