/*
 * Supplies the English sentence for a bubble's note; the views point at string literals, so they
 * stay valid for the whole program.
 */
#include "VeskaHub/Word/WordOutcome.h"

namespace veska {

std::string_view wordNoteText(WordNote note) {
    switch (note) {
        case WordNote::wordAutomationHint:
            return "Allow Veska to control Word in System Settings \xE2\x86\x92 Privacy & Security "
                   "\xE2\x86\x92 Automation.";
        case WordNote::wordCheck:
            return "Check Word: the text may differ.";
        case WordNote::wordOtherWindow:
            return "It may have gone into another Word window.";
        case WordNote::wordMayAlsoBeInWord:
            return "It may also have gone into Word.";
    }
    // Reached only for a value outside the enumeration, which yields an empty view.
    return {};
}

}  // namespace veska
