/*
 * Takes one X11ShortcutKeys through a table of cases while an X11TestKeyboard presses and releases
 * the named keys. Each round sets the watch, presses, asks, then releases and asks again. Both
 * objects outlive the rounds, so a key left held in one case would spoil the next.
 */
#include "VeskaLinux/Keyboard/X11ShortcutKeys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestSupport/DesktopSession.h"
#include "TestSupport/X11TestKeyboard.h"

namespace veska {
namespace {

// Which keys count as the shortcut's, against the server's real key state: the combination's key and both keys of
// each of its modifiers, nothing else; a cleared watch never reports keys down.
TEST(X11ShortcutKeysTest, ReportsOnlyTheShortcutsKeysAsDown) {
    if (!testkit::inDesktopSession()) {
        GTEST_SKIP() << "needs the private test desktop: run it through scripts/desktop-session.sh "
                        "(VESKA_DESKTOP_SESSION is not set)";
    }
    testkit::X11TestKeyboard keyboard;
    auto opened = X11ShortcutKeys::open();
    ASSERT_TRUE(opened) << opened.error();
    X11ShortcutKeys& keys = *opened.value();
    const HotkeyModifiers controlAlt = HotkeyModifiers::control | HotkeyModifiers::option;

    struct Case {
        const char* name;
        // No value means the shortcut is made of modifiers alone.
        std::optional<HotkeyCode> key;
        HotkeyModifiers modifiers;
        std::vector<std::string> pressed;
        bool down;
    };
    const Case cases[] = {
        {"nothing pressed", HotkeyCode::space, controlAlt, {}, false},
        {"the combination's key alone", HotkeyCode::space, controlAlt, {"space"}, true},
        {"the right Control", HotkeyCode::space, controlAlt, {"Control_R"}, true},
        {"Alt", std::nullopt, controlAlt, {"Alt_L"}, true},
        {"a key outside the shortcut", HotkeyCode::space, controlAlt, {"k"}, false},
        {"Shift, not in the shortcut", std::nullopt, controlAlt, {"Shift_L"}, false},
        {"Shift, in the shortcut", std::nullopt, HotkeyModifiers::shift, {"Shift_R"}, true},
        {"space once the shortcut holds no key", std::nullopt, controlAlt, {"space"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        keys.watch(c.key, c.modifiers);
        for (const auto& key : c.pressed) {
            keyboard.press(key);
        }
        // An EXPECT lets the round go on after a mismatch, so the pressed keys are still released
        // below.
        EXPECT_EQ(keys.down(), c.down);
        // Done while the keys are still held, so a false answer can only come from the cleared
        // watch.
        if (c.down) {
            keys.clear();
            EXPECT_FALSE(keys.down()) << "after clear()";
        }
        for (const auto& key : c.pressed) {
            keyboard.release(key);
        }
        // The watch may have been cleared above; without setting it again, the check below would
        // pass even if a key were still held.
        keys.watch(c.key, c.modifiers);
        EXPECT_FALSE(keys.down()) << "after the release";
    }
}

}  // namespace
}  // namespace veska
