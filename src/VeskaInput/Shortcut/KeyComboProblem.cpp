#include "VeskaInput/Shortcut/KeyComboProblem.h"

namespace veska {

std::string_view message(KeyComboProblem problem) {
    switch (problem) {
        case KeyComboProblem::needsModifier:
            return "Use \u2303, \u2325 or \u2318 with a key.";
        case KeyComboProblem::reservedBySystem:
            return "macOS uses that shortcut. Pick another.";
    }
    return "";
}

}  // namespace veska
