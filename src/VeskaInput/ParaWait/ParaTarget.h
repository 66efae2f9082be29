#pragma once

#include <string_view>

namespace veska {

// Whether a destination takes the paragraph version of a final text.
enum class ParaTarget { paragraphs, flat };

// "paragraphs", "flat".
std::string_view rawValue(ParaTarget target);

}  // namespace veska
