#include "VeskaInput/FinalRouting/UiPhase.h"

namespace veska {

std::string_view rawValue(UiPhase phase) { return phase == UiPhase::p1 ? "p1" : "p2"; }

std::optional<UiPhase> uiPhaseFromRawValue(std::string_view raw) {
    if (raw == "p1") {
        return UiPhase::p1;
    }
    if (raw == "p2") {
        return UiPhase::p2;
    }
    return std::nullopt;
}

}  // namespace veska
