#pragma once

#include <optional>
#include <string_view>

namespace veska {

// The insertion phase of the settings, named for what the user sees: the final text stays in the bubble (to
// copy), or it goes into the focused field. The settings give finalIntoField exactly when insertion into the
// focused field is on.
enum class UiPhase { finalInBubble, finalIntoField };

// "p1", "p2" (finalInBubble, finalIntoField).
std::string_view rawValue(UiPhase phase);
std::optional<UiPhase> uiPhaseFromRawValue(std::string_view raw);

}  // namespace veska
