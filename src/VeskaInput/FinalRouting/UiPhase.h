#pragma once

#include <optional>
#include <string_view>

namespace veska {

// The insertion phase of the settings: p1 leaves the final text in the bubble, p2 inserts it into the focused
// field. The settings give p2 exactly when insertion into the focused field is on.
enum class UiPhase { p1, p2 };

// "p1", "p2".
std::string_view rawValue(UiPhase phase);
std::optional<UiPhase> uiPhaseFromRawValue(std::string_view raw);

}  // namespace veska
