#pragma once

#include <string_view>

namespace veska {

// Where a final text goes: stays in the bubble (click to copy) or is inserted into the focused field.
enum class FinalRoute { bubble, insert };

// "bubble", "insert": what log lines show.
std::string_view rawValue(FinalRoute route);

}  // namespace veska
