#pragma once

#include <string_view>

namespace veska {

// Why a key combination cannot be used.
enum class KeyComboProblem { needsModifier, reservedBySystem };

// The text the shortcut recorder shows.
std::string_view message(KeyComboProblem problem);

}  // namespace veska
