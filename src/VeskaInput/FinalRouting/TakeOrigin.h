#pragma once

#include <string_view>

namespace veska {

// What started a take: one of the application's own controls (the on-screen microphone, the tray) or a
// keyboard shortcut.
enum class TakeOrigin { icon, shortcut };

// "icon", "shortcut".
std::string_view rawValue(TakeOrigin origin);

}  // namespace veska
