#include "VeskaLinux/Keyboard/ComboShortcutGrab.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <thread>
#include <vector>

#include <asio/io_context.hpp>

#include "TestSupport/DesktopSession.h"
#include "TestSupport/EventPump.h"
#include "TestSupport/X11TestKeyboard.h"
#include "VeskaInput/Shortcut/ComboPress.h"

namespace veska {
namespace {

using testkit::pumpFor;
using testkit::pumpUntil;
using Edge = RegisteredHotkey::Edge;
using Edges = std::vector<Edge>;

constexpr HotkeyCode kSpace{49};
constexpr HotkeyCode kK{40};
constexpr HotkeyCode kJ{38};
const HotkeyModifiers kControlOption = HotkeyModifiers::control | HotkeyModifiers::option;

class ComboShortcutGrabTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testkit::inDesktopSession()) {
            GTEST_SKIP() << "needs the private test desktop: run it through scripts/desktop-session.sh "
                            "(VESKA_DESKTOP_SESSION is not set)";
        }
        keyboard_.emplace();
        hotkey_ = std::make_unique<ComboShortcutGrab>(io_.get_executor(), [this](Edge edge, std::uint64_t atMs) {
            edges_.push_back(edge);
            times_.push_back(atMs);
            if (edge == Edge::pressed && pressKeepsThreadBusy_) {
                std::this_thread::sleep_for(*pressKeepsThreadBusy_);
            }
        });
    }
    void TearDown() override {
        if (keyboard_) {
            keyboard_->ungrabAll();
        }
    }

    // Presses and releases the combination, then waits until its edges could have arrived.
    Edges chord(const std::vector<std::string>& modifiers, const std::string& key, std::size_t expected) {
        for (const auto& modifier : modifiers) {
            keyboard_->press(modifier);
        }
        keyboard_->tap(key);
        for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it) {
            keyboard_->release(*it);
        }
        pumpUntil(io_, [&] { return edges_.size() >= expected; });
        pumpFor(io_, std::chrono::milliseconds(150));
        Edges seen;
        seen.swap(edges_);
        return seen;
    }

    asio::io_context io_;
    std::optional<testkit::X11TestKeyboard> keyboard_;
    std::unique_ptr<ComboShortcutGrab> hotkey_;
    Edges edges_;
    std::vector<std::uint64_t> times_;
    // How long the handler of a press keeps this thread, as the start of a take may on a loaded machine.
    std::optional<std::chrono::milliseconds> pressKeepsThreadBusy_;
};

TEST_F(ComboShortcutGrabTest, ControlAltSpaceGivesPressedAndReleasedEdges) {
    ASSERT_TRUE(hotkey_->registerCombination(kSpace, kControlOption).ok());
    EXPECT_TRUE(hotkey_->isRegistered());
    EXPECT_EQ(chord({"Control_L", "Alt_L"}, "space", 2), (Edges{Edge::pressed, Edge::released}));
    // Other combinations are not ours.
    EXPECT_EQ(chord({"Control_L"}, "space", 0), Edges{});
    EXPECT_EQ(chord({"Control_L", "Alt_L", "Shift_L"}, "space", 0), Edges{});
}

// Holding the combination repeats presses and releases once at the end (the server's auto-repeat made
// detectable): the tap-or-hold rule sees one long press, not a stutter of taps.
TEST_F(ComboShortcutGrabTest, AHeldCombinationRepeatsPressesAndReleasesOnce) {
    ASSERT_TRUE(hotkey_->registerCombination(kSpace, kControlOption).ok());
    keyboard_->press("Control_L");
    keyboard_->press("Alt_L");
    keyboard_->press("space");
    // Longer than the server's auto-repeat delay (660 ms by default).
    pumpFor(io_, std::chrono::milliseconds(1200));
    keyboard_->release("space");
    keyboard_->release("Alt_L");
    keyboard_->release("Control_L");
    pumpUntil(io_, [&] { return !edges_.empty() && edges_.back() == Edge::released; });
    pumpFor(io_, std::chrono::milliseconds(100));
    ASSERT_GE(edges_.size(), 3u);
    EXPECT_EQ(std::count(edges_.begin(), edges_.end(), Edge::released), 1);
    EXPECT_EQ(edges_.back(), Edge::released);
}

// A tap whose release is handled only after the press's own work kept this thread past the hold limit is still a
// tap: the edges carry the server's times of the key events, and the tap-or-hold rule reads those.
TEST_F(ComboShortcutGrabTest, ATapHandledLateStaysATap) {
    ASSERT_TRUE(hotkey_->registerCombination(kSpace, kControlOption).ok());
    pressKeepsThreadBusy_ = std::chrono::milliseconds(ComboPress::holdMs + 200);
    EXPECT_EQ(chord({"Control_L", "Alt_L"}, "space", 2), (Edges{Edge::pressed, Edge::released}));
    ASSERT_EQ(times_.size(), 2u);
    ASSERT_LE(times_[0], times_[1]);
    EXPECT_LT(times_[1] - times_[0], ComboPress::holdMs);
    ComboPress rule;
    EXPECT_EQ(rule.pressed(times_[0], false), HotkeyAction::startHandsFree);
    EXPECT_EQ(rule.released(times_[1]), std::nullopt);
}

// The grab holds whatever the state of the lock keys, which the server counts as modifiers; Fn is left out.
TEST_F(ComboShortcutGrabTest, HoldsWithCapsLockOnAndIgnoresFn) {
    ASSERT_TRUE(hotkey_->registerCombination(kSpace, kControlOption | HotkeyModifiers::fn).ok());
    keyboard_->tap("Caps_Lock");
    const Edges withCapsLock = chord({"Control_L", "Alt_L"}, "space", 2);
    keyboard_->tap("Caps_Lock");
    EXPECT_EQ(withCapsLock, (Edges{Edge::pressed, Edge::released}));
}

TEST_F(ComboShortcutGrabTest, ANewRegistrationReplacesTheOldOne) {
    ASSERT_TRUE(hotkey_->registerCombination(kK, kControlOption).ok());
    ASSERT_TRUE(hotkey_->registerCombination(kJ, HotkeyModifiers::control | HotkeyModifiers::shift).ok());
    EXPECT_EQ(chord({"Control_L", "Alt_L"}, "k", 0), Edges{});
    EXPECT_EQ(chord({"Control_L", "Shift_L"}, "j", 2), (Edges{Edge::pressed, Edge::released}));
    hotkey_->unregister();
    hotkey_->unregister();
    EXPECT_FALSE(hotkey_->isRegistered());
    EXPECT_EQ(chord({"Control_L", "Shift_L"}, "j", 0), Edges{});
}

// Another client holds the combination: registration fails cleanly (the process goes on), and the combination
// registered before is given up too.
TEST_F(ComboShortcutGrabTest, ACombinationHeldByAnotherClientFailsAndLeavesNothingRegistered) {
    ASSERT_TRUE(hotkey_->registerCombination(kK, kControlOption).ok());
    ASSERT_TRUE(keyboard_->grabWithControlAlt("space"));

    auto taken = hotkey_->registerCombination(kSpace, kControlOption);
    ASSERT_FALSE(taken.ok());
    EXPECT_NE(taken.error().find("taken"), std::string::npos) << taken.error();
    EXPECT_FALSE(hotkey_->isRegistered());
    EXPECT_EQ(chord({"Control_L", "Alt_L"}, "k", 0), Edges{});

    // Once the other client lets go, the same registration works.
    keyboard_->ungrabAll();
    ASSERT_TRUE(hotkey_->registerCombination(kSpace, kControlOption).ok());
    EXPECT_EQ(chord({"Control_L", "Alt_L"}, "space", 2), (Edges{Edge::pressed, Edge::released}));
}

TEST(ComboShortcutGrabFailureTest, SaysWhyItCannotRegister) {
    asio::io_context io;
    ComboShortcutGrab noDisplay(io.get_executor(), nullptr, ":4242");
    auto display = noDisplay.registerCombination(kSpace, kControlOption);
    ASSERT_FALSE(display.ok());
    EXPECT_NE(display.error().find("no X11 display"), std::string::npos) << display.error();

    // Fn's key code has no key on Linux.
    auto fnKey = noDisplay.registerCombination(HotkeyCode{63}, kControlOption);
    ASSERT_FALSE(fnKey.ok());
    EXPECT_NE(fnKey.error().find("key code 63"), std::string::npos) << fnKey.error();
}

}  // namespace
}  // namespace veska
