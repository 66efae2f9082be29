/*
 * Maps each reason for refusing a combination to its fixed user-facing sentence, with empty text
 * for any other value.
 */
#include "VeskaInput/Shortcut/KeyComboProblem.h"

namespace veska {

std::string_view message(KeyComboProblem problem) {
    switch (problem) {
        case KeyComboProblem::needsModifier:
            return "Use Ctrl, Alt or Super with a key.";
        case KeyComboProblem::reservedBySystem:
            return "The desktop uses that shortcut. Pick another.";
    }
    return "";
}

}  // namespace veska
