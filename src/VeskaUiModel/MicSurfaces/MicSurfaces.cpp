/*
 * Hides the floating microphone only when its setting is off and a touch-strip button is
 * installed.
 */
#include "VeskaUiModel/MicSurfaces/MicSurfaces.h"

namespace veska {

bool MicSurfaces::showsFloatingMic(const AppSettings& settings, bool touchBarInstalled) {
    return settings.showMicOnScreen || !touchBarInstalled;
}

}  // namespace veska
