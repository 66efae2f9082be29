/*
 * Turns a button into its text in two steps: labelString() picks the key and label() looks it up
 * in UiStrings.
 */
#include "VeskaUiModel/Bubble/BubbleButton.h"

namespace veska {

UiString BubbleButtons::labelString(BubbleButton button) {
    switch (button) {
        case BubbleButton::retry:
            return UiString::retry;
        case BubbleButton::retryNow:
            return UiString::retryNow;
        case BubbleButton::discard:
            return UiString::discard;
        case BubbleButton::discardAndStartNew:
            return UiString::discardAndStartNew;
        case BubbleButton::cancel:
            return UiString::cancel;
    }
    // Reached only by a value outside the enumerators, since each listed case returns above.
    return UiString::cancel;
}

const std::string& BubbleButtons::label(BubbleButton button) { return UiStrings::text(labelString(button)); }

}  // namespace veska
