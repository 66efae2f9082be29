/*
 * Pins the shortcut kinds to a table of expected values, one row per kind in the order of
 * allCases, and checks that decoding a raw value reverses rawValue and refuses near misses.
 */
#include "VeskaInput/Shortcut/ShortcutKind.h"

#include <gtest/gtest.h>

namespace veska {
namespace {

struct KindRow {
    ShortcutKind kind;
    std::string_view raw;
    std::string_view label;
    std::string_view hint;
    // Empty for combo and off; only the two hold kinds carry a mode, and they are also the ones
    // that need input monitoring.
    std::optional<HotkeyMode> tapMode;
    bool needsInputMonitoring;
};

// clang-format off
const KindRow kKinds[] = {
    {ShortcutKind::combo, "combo", "Key combination", "Press to start, press again to stop \u00b7 hold it to talk",
     std::nullopt, false},
    {ShortcutKind::holdFn, "holdFn", "Hold Fn", "Hold Fn to dictate \u00b7 Fn+Space hands-free", HotkeyMode::fn, true},
    {ShortcutKind::holdCtrlOpt, "holdCtrlOpt", "Hold Ctrl+Alt",
     "Hold Ctrl+Alt / hands-free Ctrl+Alt+Space.", HotkeyMode::ctrlOpt, true},
    {ShortcutKind::off, "off", "Off", "No shortcut: use the mic.", std::nullopt, false},
};
// clang-format on

TEST(ShortcutKindTest, EachKindHasItsRawValueTextsAndMode) {
    // Fatal on purpose: the loop indexes allCases by table position, so a shorter list would be
    // read past its end.
    ASSERT_EQ(ShortcutKinds::allCases.size(), std::size(kKinds));
    for (std::size_t i = 0; i < std::size(kKinds); ++i) {
        const KindRow& row = kKinds[i];
        EXPECT_EQ(ShortcutKinds::allCases[i], row.kind) << "order of allCases";
        EXPECT_EQ(rawValue(row.kind), row.raw);
        EXPECT_EQ(shortcutKindFromRawValue(row.raw), row.kind);
        EXPECT_EQ(label(row.kind), row.label);
        EXPECT_EQ(hint(row.kind), row.hint);
        EXPECT_EQ(tapMode(row.kind), row.tapMode);
        EXPECT_EQ(needsInputMonitoring(row.kind), row.needsInputMonitoring);
    }
}

TEST(ShortcutKindTest, OnlyTheExactRawValuesDecode) {
    // Differences of case, underscore, surrounding space or trailing newline must yield nullopt,
    // not fall back to a kind such as off.
    for (std::string_view raw : {"", "Combo", "hold_fn", "holdfn", " off", "off ", "holdCtrlOpt\n", "none"}) {
        EXPECT_EQ(shortcutKindFromRawValue(raw), std::nullopt) << raw;
    }
}

}  // namespace
}  // namespace veska
