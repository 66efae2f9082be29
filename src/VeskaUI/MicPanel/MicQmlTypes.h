#pragma once

namespace veska {

// Registers the microphone's QML types under "Veska.Ui" 1.0 (MicViewBase, MicGlyph). Idempotent; GUI thread,
// after the application object exists.
void registerMicQmlTypes();

}  // namespace veska
