/*
 * Checks the colour arithmetic first and then the product's colours with it. The early tests pin
 * hex parsing, relative luminance and contrast to known figures; the later ones compare the named
 * tokens with literal hex values and measure each text colour against its surface. A changed token
 * therefore fails here even if its contrast is still good enough.
 */
#include "VeskaUiModel/Contrast/UiColor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string_view>
#include <vector>

#include "VeskaUiModel/Contrast/UiTextPairs.h"
#include "VeskaUiModel/Contrast/UiTokens.h"

namespace veska {
namespace {

constexpr UiColor kBlack = UiColor::hex(0x000000);
constexpr UiColor kWhite = UiColor::hex(0xFFFFFF);

// Bits above the lowest 24 are dropped, so an alpha byte in front has no effect, and 0x01000000
// comes out as black.
TEST(UiColorTest, HexKeepsTheLowTwentyFourBitsAsRedGreenBlue) {
    EXPECT_EQ(UiColor::hex(0x123456), (UiColor{0x12, 0x34, 0x56}));
    EXPECT_EQ(UiColor::hex(0xFF123456), UiColor::hex(0x123456));
    EXPECT_EQ(UiColor::hex(0x01000000), kBlack);
}

TEST(UiColorTest, LuminanceUsesTheWcagTwoThreshold) {
    EXPECT_DOUBLE_EQ(kBlack.luminance(), 0.0);
    EXPECT_DOUBLE_EQ(kWhite.luminance(), 1.0);
    // 10/255 = 0.0392 lies under 0.03928 (the linear branch); 11/255 = 0.0431 above it. Between the WCAG 2.0
    // threshold and sRGB's 0.04045 no 8-bit value falls, so the figures pin the formula of each branch.
    EXPECT_NEAR(UiColor::hex(0x0A0A0A).luminance(), 0.003035269835488, 1e-15);
    // The power branch: ((11/255 + 0.055) / 1.055) raised to 2.4. The value for 10 above is simply
    // 10/255 divided by 12.92.
    EXPECT_NEAR(UiColor::hex(0x0B0B0B).luminance(), 0.003346535763899, 1e-15);
    // Channel weights: pure green is far brighter than pure blue.
    EXPECT_NEAR(UiColor::hex(0x00FF00).luminance(), 0.7152, 1e-12);
    EXPECT_NEAR(UiColor::hex(0x0000FF).luminance(), 0.0722, 1e-12);
}

// Contrast is (lighter + 0.05) / (darker + 0.05), so black and white give 1.05 / 0.05 = 21 and a
// colour against itself gives 1. The lighter colour goes on top whichever argument it is, so
// swapping them changes nothing.
TEST(UiColorTest, ContrastRunsFromOneToTwentyOneInEitherOrder) {
    EXPECT_DOUBLE_EQ(UiColor::contrast(kBlack, kWhite), 21.0);
    EXPECT_DOUBLE_EQ(UiColor::contrast(kWhite, kBlack), 21.0);
    EXPECT_DOUBLE_EQ(UiColor::contrast(UiTokens::vermilion, UiTokens::vermilion), 1.0);
    // A grey that just misses 4.5 on white, so a small error in the formula would show.
    EXPECT_NEAR(UiColor::contrast(UiColor::hex(0x777777), kWhite), 4.478089453577, 1e-9);
}

TEST(UiColorTest, TokensHoldThePaletteAndTheSingleColoursEqualTheirTokens) {
    // The values are written out as literals and not taken from the tokens, otherwise the
    // comparison would prove nothing.
    const std::vector<std::pair<UiColor, std::uint32_t>> palette{
        {UiTokens::ground, 0xF1ECE2},        {UiTokens::paper, 0xFBF9F4},      {UiTokens::sand, 0xE8E2D5},
        {UiTokens::sand2, 0xEFEAE0},         {UiTokens::sand3, 0xE3DCCD},      {UiTokens::rule2, 0xD6CDBC},
        {UiTokens::ink, 0x3A3733},           {UiTokens::vermilion, 0xC3401F},  {UiTokens::greyMark, 0x7A7368},
        {UiTokens::unsure, 0xC87A1E},        {UiTokens::textBody, 0x3A3733},   {UiTokens::textMuted, 0x5F594F},
        {UiTokens::textTentative, 0x6B645A}, {UiTokens::textAccent, 0xB33A1C}, {UiTokens::textInverse, 0xF1ECE2},
    };
    for (const auto& [token, hex] : palette) {
        EXPECT_EQ(token, UiColor::hex(hex)) << std::hex << hex;
    }
    // Compared with tokens, not hex values: these colours must follow their token when the palette
    // changes.
    EXPECT_EQ(UiTextPairs::bubbleSurface, UiTokens::sand2);
    EXPECT_EQ(UiTextPairs::copiedLabel, UiTokens::textAccent);
}

// Position matters as well as content, because the loop matches pairs by index; a new pair has to
// be added to the expected list at the same place.
TEST(UiColorTest, TextPairsInOrderWithTheirContrast) {
    struct Expected {
        std::string_view name;
        UiColor text;
        UiColor surface;
        double ratio;
    };
    const UiColor bubble = UiColor::hex(0xEFEAE0);
    // Ratios computed independently from the WCAG 2.0 definition.
    const std::vector<Expected> expected{
        {"bubble committed text", UiColor::hex(0x3A3733), bubble, 9.872487074384},
        {"bubble tentative text", UiColor::hex(0x6B645A), bubble, 4.871319422804},
        {"bubble status line", UiColor::hex(0x5F594F), bubble, 5.783728450865},
        {"bubble Copied label", UiColor::hex(0xB33A1C), bubble, 4.949693088493},
        {"bubble Click to copy hint", UiColor::hex(0x5F594F), bubble, 5.783728450865},
        {"bubble problem text", UiColor::hex(0x3A3733), bubble, 9.872487074384},
        {"bubble button label", UiColor::hex(0x3A3733), UiColor::hex(0xFBF9F4), 11.249351041357},
        {"bubble destructive button label (R22)", UiColor::hex(0xB33A1C), UiColor::hex(0xFBF9F4), 5.640000810324},
        {"mic recording timer", UiColor::hex(0xB33A1C), UiColor::hex(0xF1ECE2), 5.040374533455},
    };
    const auto& pairs = UiTextPairs::all();
    // Must be an ASSERT: the loop below runs to pairs.size() and would read past the end of
    // expected if the product list were longer.
    ASSERT_EQ(pairs.size(), expected.size());
    for (std::size_t index = 0; index < pairs.size(); ++index) {
        // Labels failures with the expected name, which helps when the two lists have slipped out
        // of step.
        SCOPED_TRACE(expected[index].name);
        EXPECT_EQ(pairs[index].name, expected[index].name);
        EXPECT_EQ(pairs[index].text, expected[index].text);
        EXPECT_EQ(pairs[index].surface, expected[index].surface);
        // The expected figures carry twelve decimals, so 1e-9 leaves room for rounding but not for
        // a colour that is one step off. The lowest ratio in the list is the tentative text at
        // about 4.87.
        EXPECT_NEAR(UiColor::contrast(pairs[index].text, pairs[index].surface), expected[index].ratio, 1e-9);
        // Every pair is body text and meets the 4.5:1 minimum for it.
        EXPECT_GE(UiColor::contrast(pairs[index].text, pairs[index].surface), 4.5);
    }
}

}  // namespace
}  // namespace veska
