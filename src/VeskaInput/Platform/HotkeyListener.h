#pragma once

#include <functional>
#include <string>

#include "VeskaCore/Support/Result.h"
#include "VeskaInput/Hotkey/HotkeyAction.h"

namespace veska {

// Watches the user's keyboard for the hold gestures (a listen-only key listener feeding a gesture machine) and
// hands the machine's actions to the handler it was made with, always later, from the main executor, never
// inside the keyboard callback. Main thread only.
class HotkeyListener {
public:
    using ActionHandler = std::function<void(HotkeyAction)>;

    virtual ~HotkeyListener() = default;

    // Starts listening; starting a started listener does nothing and succeeds. Error: why keys cannot be
    // watched (no display, a gesture this desktop cannot see); the shell logs it and may try again later.
    virtual Result<Ok, std::string> start() = 0;
    // Stops listening; the gesture machine keeps its state for the next start. Stopping a stopped one does
    // nothing.
    virtual void stop() = 0;
    virtual bool isStarted() const = 0;
};

}  // namespace veska
