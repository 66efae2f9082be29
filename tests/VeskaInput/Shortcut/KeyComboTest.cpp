/*
 * Checks the KeyCombo value type: its default, modifier masking, display text, refusal rules, key
 * names and JSON form. A combo built by the constructor loses modifier bits outside the allowed
 * set, while a decoded one keeps the bits as stored, so the two ways of making a combo are tested
 * apart. Most tests are tables of input and expected output, and none depends on another.
 */
#include "VeskaInput/Shortcut/KeyCombo.h"

#include <gtest/gtest.h>

#include <string>

namespace veska {
namespace {

// Of these five bits fn alone lies outside the allowed set: 2 + 4 + 8 + 16 gives the 30 checked
// below.
constexpr std::uint64_t kFnBit = 1;
constexpr std::uint64_t kControlBit = 2;
constexpr std::uint64_t kOptionBit = 4;
constexpr std::uint64_t kCommandBit = 8;
constexpr std::uint64_t kShiftBit = 16;

TEST(KeyComboTest, TheDefaultIsControlOptionSpace) {
    const KeyCombo combo = KeyCombo::defaultCombo();
    EXPECT_EQ(combo.keyCode(), 49);
    // Control and Option: 2 + 4.
    EXPECT_EQ(combo.modifiers(), 6u);
    EXPECT_EQ(combo.keyName(), "Space");
    EXPECT_EQ(combo.display(), "Ctrl+Alt+Space");
    EXPECT_EQ(combo.problem(), std::nullopt);
    EXPECT_EQ(KeyCombo(), combo);
    EXPECT_EQ(KeyCombo::allowedModifiers.rawValue, 30u);
}

TEST(KeyComboTest, TheInitialiserKeepsOnlyTheAllowedModifiers) {
    EXPECT_EQ(KeyCombo(49, kFnBit | kControlBit | kOptionBit, "Space"), KeyCombo::defaultCombo());
    // With every bit set only the four allowed ones survive. In the next line none of the bits is
    // allowed, so the result is 0.
    EXPECT_EQ(KeyCombo(0, ~std::uint64_t{0}, "A").modifiers(), kControlBit | kOptionBit | kCommandBit | kShiftBit);
    EXPECT_EQ(KeyCombo(0, kFnBit | 64 | 1024, "A").modifiers(), 0u);
}

TEST(KeyComboTest, DisplayOrdersTheGlyphsControlOptionShiftCommand) {
    struct Row {
        std::uint64_t modifiers;
        std::string name;
        std::string expected;
    };
    // The order comes from display, not from how the bits are combined. All rows use key code 0,
    // so the key part must come from the stored name. Without modifiers the name stands alone,
    // with no plus sign.
    const Row rows[] = {
        {kControlBit | kOptionBit, "Space", "Ctrl+Alt+Space"},
        {kShiftBit | kCommandBit, "K", "Shift+Super+K"},
        {kCommandBit | kShiftBit | kOptionBit | kControlBit, "X", "Ctrl+Alt+Shift+Super+X"},
        {kCommandBit, "\u2190", "Super+\u2190"},
        {0, "F5", "F5"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(KeyCombo(0, row.modifiers, row.name).display(), row.expected);
    }
}

TEST(KeyComboTest, ProblemsFollowTheModifierAndReservedRules) {
    struct Row {
        std::uint16_t keyCode;
        std::uint64_t modifiers;
        std::optional<KeyComboProblem> expected;
    };
    // Shift alone does not count as a modifier here, and a combo masked to nothing is treated like
    // a bare key. Reserved combos match on key and full modifier set: key 49 with Command is
    // refused, but adding Shift makes it acceptable, and so does moving from key 49 to key 40.
    const Row rows[] = {
        {0, kShiftBit, KeyComboProblem::needsModifier},        // Shift+A
        {0, 0, KeyComboProblem::needsModifier},                // A alone
        {49, kFnBit, KeyComboProblem::needsModifier},          // masked to nothing
        {49, kCommandBit, KeyComboProblem::reservedBySystem},  // Command+Space
        {49, kOptionBit | kCommandBit, KeyComboProblem::reservedBySystem},
        {49, kControlBit, KeyComboProblem::reservedBySystem},
        {49, kControlBit | kCommandBit, KeyComboProblem::reservedBySystem},
        {48, kCommandBit, KeyComboProblem::reservedBySystem},  // Command+Tab
        {49, kShiftBit | kCommandBit, std::nullopt},           // exact sets only
        {48, kCommandBit | kShiftBit, std::nullopt},
        {49, kControlBit | kOptionBit, std::nullopt},
        {40, kCommandBit, std::nullopt},
        {0, kOptionBit, std::nullopt},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(KeyCombo(row.keyCode, row.modifiers, "k").problem(), row.expected)
            << row.keyCode << " / " << row.modifiers;
    }
    EXPECT_EQ(message(KeyComboProblem::needsModifier), "Use Ctrl, Alt or Super with a key.");
    EXPECT_EQ(message(KeyComboProblem::reservedBySystem), "The desktop uses that shortcut. Pick another.");
}

TEST(KeyComboTest, KeyNamesComeFromTheTableTheTypedTextOrTheCode) {
    struct Row {
        std::uint16_t keyCode;
        std::optional<std::string_view> characters;
        std::string expected;
    };
    // Typed text is used only for codes the table lacks. It is trimmed and then upper-cased: "
    // =\t" becomes "=", while " \n" trims to nothing and falls back to the code, as absent or
    // empty text does.
    const Row rows[] = {
        {49, " ", "Space"},                           // the table wins over what was typed
        {40, "k", "K"},        {40, "\u00df", "SS"},  // full upper-casing
        {10, " \n", "Key 10"}, {10, std::nullopt, "Key 10"},  {33, "\u00e9", "\u00c9"},      {24, " =\t", "="},
        {122, "x", "F1"},      {117, std::nullopt, "\u2326"}, {125, std::nullopt, "\u2193"}, {65535, "", "Key 65535"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(KeyCombo::keyName(row.keyCode, row.characters), row.expected) << row.keyCode;
    }
    EXPECT_EQ(KeyCombo::namedKeys().size(), 26u);
}

TEST(KeyComboTest, JsonHasTheThreeKeysInOrderAndRoundTrips) {
    const auto text = encodeJsonRecord(KeyCombo::defaultCombo());
    ASSERT_TRUE(text.ok());
    // Compared as a whole string, so a change in member order or spacing fails here even though
    // decoding would still accept it.
    EXPECT_EQ(*text, R"({"keyCode":49,"modifiers":6,"keyName":"Space"})");

    // The last combo takes the limits: the largest 16-bit key code with all four allowed
    // modifiers.
    const KeyCombo combos[] = {KeyCombo::defaultCombo(), KeyCombo(40, kShiftBit | kCommandBit, "K"),
                               KeyCombo(123, kControlBit, "\u2190"), KeyCombo(65535, 30, "Key 65535")};
    for (const KeyCombo& combo : combos) {
        const auto encoded = encodeJsonRecord(combo);
        ASSERT_TRUE(encoded.ok());
        const auto decoded = KeyCombo::decode(*encoded);
        // A failed ASSERT leaves the test, so the result is not dereferenced when decoding failed.
        ASSERT_TRUE(decoded.ok()) << *encoded;
        EXPECT_EQ(*decoded, combo);
    }
}

TEST(KeyComboTest, DecodingKeepsTheStoredModifierBits) {
    const auto decoded = KeyCombo::decode(R"({"keyCode":49,"modifiers":1,"keyName":"Space"})");
    ASSERT_TRUE(decoded.ok());
    // The constructor would drop this bit. Decoding must go round that mask, or a stored value
    // would change just by being read.
    EXPECT_EQ(decoded->modifiers(), kFnBit);
    EXPECT_TRUE(decoded->mods().contains(HotkeyModifiers::fn));

    // Members may come in any order and the unknown "x" is ignored. The modifier value is the
    // largest 64-bit integer, which a double cannot hold exactly, so it must be read as an
    // unsigned integer.
    const auto wide = KeyCombo::decode(R"({"keyName":"A","modifiers":18446744073709551615,"keyCode":0,"x":1})");
    ASSERT_TRUE(wide.ok());
    EXPECT_EQ(wide->modifiers(), ~std::uint64_t{0});
}

TEST(KeyComboTest, DecodingRefusesMissingOrMistypedMembers) {
    // Each member is required and no type is converted: a quoted number, a boolean or a fraction
    // is refused. 65536 is one above the 16-bit key code range, and negative values are refused
    // instead of wrapping. The last rows cover a wrong top-level type, an unclosed object and
    // empty input.
    const char* refused[] = {
        R"({"keyCode":49,"modifiers":6})",
        R"({"keyCode":49,"keyName":"Space"})",
        R"({"modifiers":6,"keyName":"Space"})",
        R"({"keyCode":49,"modifiers":6,"keyName":null})",
        R"({"keyCode":"49","modifiers":6,"keyName":"Space"})",
        R"({"keyCode":49,"modifiers":"6","keyName":"Space"})",
        R"({"keyCode":49,"modifiers":6,"keyName":7})",
        R"({"keyCode":65536,"modifiers":6,"keyName":"Space"})",
        R"({"keyCode":-1,"modifiers":6,"keyName":"Space"})",
        R"({"keyCode":49.5,"modifiers":6,"keyName":"Space"})",
        R"({"keyCode":49,"modifiers":-6,"keyName":"Space"})",
        R"({"keyCode":49,"modifiers":true,"keyName":"Space"})",
        R"([49,6,"Space"])",
        R"("combo")",
        R"({"keyCode":49,"modifiers":6,"keyName":"Space")",
        "",
    };
    for (const char* text : refused) {
        EXPECT_FALSE(KeyCombo::decode(text).ok()) << text;
    }
}

}  // namespace
}  // namespace veska
