#include "VeskaUiModel/Settings/DesktopOffers.h"

#include <gtest/gtest.h>

#include <optional>

namespace veska {
namespace {

// Each stored kind on a desktop that sees Fn and on one that does not: only Hold Fn where Fn is unseen gives
// way, to the default kind and the default combination together, and the changed settings are then left alone.
TEST(DesktopOffersTest, OnlyAnUnseenHoldFnGivesWayToTheDefaultShortcut) {
    struct Case {
        ShortcutKind stored;
        FnKey fn;
        bool replaced;
    };
    const Case cases[] = {
        {ShortcutKind::holdFn, FnKey::invisible, true},       {ShortcutKind::holdFn, FnKey::visible, false},
        {ShortcutKind::holdCtrlOpt, FnKey::invisible, false}, {ShortcutKind::combo, FnKey::invisible, false},
        {ShortcutKind::off, FnKey::invisible, false},
    };
    const KeyCombo recorded(38, (HotkeyModifiers::control | HotkeyModifiers::command).rawValue, "J");
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << rawValue(c.stored) << (c.fn == FnKey::visible ? " Fn seen" : " Fn unseen"));
        DesktopOffers offers;
        offers.fnKey = c.fn;
        EXPECT_EQ(offers.offers(c.stored), !c.replaced);
        AppSettings settings;
        settings.shortcut = c.stored;
        settings.combo = recorded;
        settings.wordDirect = false;
        const std::optional<std::string_view> note = offers.replaceUnofferedShortcut(settings);
        if (c.replaced) {
            EXPECT_EQ(note, "Hold Fn isn't available on this desktop; the shortcut is now Ctrl+Alt+Space");
            EXPECT_EQ(settings.shortcut, ShortcutKind::combo);
            // The note names the combination that is installed.
            EXPECT_EQ(settings.combo.display(), "Ctrl+Alt+Space");
            EXPECT_EQ(offers.replaceUnofferedShortcut(settings), std::nullopt) << "once";
        } else {
            EXPECT_EQ(note, std::nullopt);
            EXPECT_EQ(settings.shortcut, c.stored);
            EXPECT_EQ(settings.combo, recorded);
        }
        EXPECT_FALSE(settings.wordDirect) << "other fields stay";
    }
}

TEST(DesktopOffersTest, ThePlatformDefaultsOfferNoFnNoWordAndNoReset) {
    const DesktopOffers offers;
    EXPECT_EQ(offers.fnKey, FnKey::invisible);
    EXPECT_FALSE(offers.wordRoute);
    EXPECT_FALSE(offers.permissionReset);
}

}  // namespace
}  // namespace veska
