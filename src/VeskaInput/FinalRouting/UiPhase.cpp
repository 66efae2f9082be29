/*
 * Turns the insertion phase into its short text code and back.
 */
#include "VeskaInput/FinalRouting/UiPhase.h"

namespace veska {

std::string_view rawValue(UiPhase phase) { return phase == UiPhase::finalInBubble ? "p1" : "p2"; }

std::optional<UiPhase> uiPhaseFromRawValue(std::string_view raw) {
    if (raw == "p1") {
        return UiPhase::finalInBubble;
    }
    if (raw == "p2") {
        return UiPhase::finalIntoField;
    }
    // The match is exact: "P1" or an empty text gives no phase.
    return std::nullopt;
}

}  // namespace veska
