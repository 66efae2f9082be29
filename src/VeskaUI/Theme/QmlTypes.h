#pragma once

namespace veska {

// Registers the interface's C++ types and singletons under the QML module "Veska.Ui" 1.0 (BodyText,
// SoftShadow, BubbleStore, Theme, BubbleMetrics). Idempotent; GUI thread, after the application object exists.
void registerVeskaQmlTypes();

}  // namespace veska
