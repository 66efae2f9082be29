#pragma once

#include <optional>
#include <string>
#include <vector>

#include "VeskaUiModel/Platform/PanelWindowSystem.h"

namespace veska {

// What the panel check looks at: the toolkit's window flags, the window system's view of the mapped window
// (absent where there is none), and whether the content takes the first click.
struct PanelFacts {
    bool doesNotAcceptFocus = false;
    bool frameless = false;
    bool staysOnTop = false;
    bool toolWindow = false;
    bool hasContent = false;
    bool contentTakesFirstClick = false;
    std::optional<PanelWindowFacts> window;
};

// The rules every floating panel keeps so that showing or clicking it never takes the focus from the user's
// application. Pure.
struct PanelInvariants {
    // One message per broken rule, in rule order; empty when the panel is sound. Rules that need the window
    // system are checked only when `facts.window` is present.
    static std::vector<std::string> violations(const PanelFacts& facts);
};

}  // namespace veska
