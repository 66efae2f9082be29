#pragma once

#include "VeskaUiModel/Settings/AppSettings.h"

namespace veska {

// Whether the floating microphone shows: always leave the user at least one microphone surface.
struct MicSurfaces {
    // True when the setting asks for it or when no touch-strip button is installed. Linux has no touch strip, so
    // the shell passes false there and the floating microphone always shows.
    static bool showsFloatingMic(const AppSettings& settings, bool touchBarInstalled);
};

}  // namespace veska
