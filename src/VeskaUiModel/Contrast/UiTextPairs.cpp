/*
 * Holds the table of text and surface colours in a constant static array, so the returned
 * reference stays valid for the whole program.
 */
#include "VeskaUiModel/Contrast/UiTextPairs.h"

#include "VeskaUiModel/Contrast/UiTokens.h"

namespace veska {

const std::array<UiTextPairs::Pair, 9>& UiTextPairs::all() {
    // The size is fixed here and in the header's return type: an extra row fails to compile, while
    // a missing one leaves an entry with an empty name and black on black.
    static constexpr std::array<Pair, 9> pairs{{
        {"bubble committed text", UiTokens::textBody, bubbleSurface},
        {"bubble tentative text", UiTokens::textTentative, bubbleSurface},
        {"bubble status line", UiTokens::textMuted, bubbleSurface},
        {"bubble Copied label", UiTokens::textAccent, bubbleSurface},
        {"bubble Click to copy hint", UiTokens::textMuted, bubbleSurface},
        {"bubble problem text", UiTokens::textBody, bubbleSurface},
        {"bubble button label", UiTokens::textBody, UiTokens::paper},
        {"bubble destructive button label (R22)", UiTokens::textAccent, UiTokens::paper},
        {"mic recording timer", UiTokens::textAccent, UiTokens::ground},
    }};
    return pairs;
}

}  // namespace veska
