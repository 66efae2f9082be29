#include "VeskaLinux/Keyboard/HoldShortcutListener.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <asio/io_context.hpp>

#include "TestSupport/DesktopSession.h"
#include "TestSupport/EventPump.h"
#include "TestSupport/X11TestKeyboard.h"

namespace veska {
namespace {

using testkit::pumpFor;
using testkit::pumpUntil;
using Actions = std::vector<HotkeyAction>;

// The listener as the shell makes it (listen-only, no Escape or paste-last chord), over the test desktop, with
// a context standing in for the main executor; keys are injected through XTest as a test tool would.
class HoldShortcutListenerTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testkit::inDesktopSession()) {
            GTEST_SKIP() << "needs the private test desktop: run it through scripts/desktop-session.sh "
                            "(VESKA_DESKTOP_SESSION is not set)";
        }
        keyboard_.emplace();
        listener_ = std::make_unique<HoldShortcutListener>(
            HotkeyMachine(HotkeyMode::ctrlOpt, false, false), io_.get_executor(),
            [this](HotkeyAction action) { actions_.push_back(action); }, ledger_);
        auto started = listener_->start();
        ASSERT_TRUE(started.ok()) << started.error();
    }
    void TearDown() override {
        if (keyboard_) {
            // Leave no key down for the next test.
            for (const char* key : {"Control_L", "Alt_L", "space", "a", "v"}) {
                keyboard_->release(key);
            }
            pumpFor(io_, std::chrono::milliseconds(50));
        }
    }

    // Waits until `count` actions arrived, then a little longer so that a surplus action would show too.
    Actions actionsAfter(std::size_t count) {
        pumpUntil(io_, [&] { return actions_.size() >= count; });
        pumpFor(io_, std::chrono::milliseconds(150));
        return actions_;
    }

    asio::io_context io_;
    std::shared_ptr<SyntheticKeyLedger> ledger_ = std::make_shared<SyntheticKeyLedger>();
    std::optional<testkit::X11TestKeyboard> keyboard_;
    std::unique_ptr<HoldShortcutListener> listener_;
    Actions actions_;
};

TEST_F(HoldShortcutListenerTest, HoldingControlAltIsPushToTalk) {
    keyboard_->press("Control_L");
    keyboard_->press("Alt_L");
    EXPECT_EQ(actionsAfter(1), (Actions{HotkeyAction::startPushToTalk}));
    keyboard_->release("Alt_L");
    keyboard_->release("Control_L");
    EXPECT_EQ(actionsAfter(2), (Actions{HotkeyAction::startPushToTalk, HotkeyAction::stopPushToTalk}));
}

TEST_F(HoldShortcutListenerTest, SpaceTurnsItHandsFreeAndTheNextChordEndsIt) {
    keyboard_->press("Control_L");
    keyboard_->press("Alt_L");
    keyboard_->tap("space");
    keyboard_->release("Alt_L");
    keyboard_->release("Control_L");
    EXPECT_EQ(actionsAfter(2), (Actions{HotkeyAction::startPushToTalk, HotkeyAction::startHandsFree}));
    keyboard_->press("Alt_R");
    keyboard_->press("Control_R");
    keyboard_->release("Control_R");
    keyboard_->release("Alt_R");
    EXPECT_EQ(actionsAfter(3),
              (Actions{HotkeyAction::startPushToTalk, HotkeyAction::startHandsFree, HotkeyAction::stopHandsFree}));
}

// Keys injected by a test tool (or assistive software) reach the machine; the keys our own paste announced do
// not, so a paste during a take does not cancel it.
TEST_F(HoldShortcutListenerTest, OnlyOurOwnSynthesisedKeysAreIgnored) {
    const std::uint32_t v = keyboard_->keycode("v");
    keyboard_->press("Control_L");
    keyboard_->press("Alt_L");
    const std::vector<SyntheticKey> paste{{v, true}, {v, false}};
    ledger_->expect(paste);
    keyboard_->tap("v");
    keyboard_->release("Alt_L");
    keyboard_->release("Control_L");
    EXPECT_EQ(actionsAfter(2), (Actions{HotkeyAction::startPushToTalk, HotkeyAction::stopPushToTalk}));

    // The same key, not announced, is the user's (or a tool's) typing: it cancels push-to-talk.
    keyboard_->press("Control_L");
    keyboard_->press("Alt_L");
    keyboard_->tap("v");
    keyboard_->release("Alt_L");
    keyboard_->release("Control_L");
    EXPECT_EQ(actionsAfter(4), (Actions{HotkeyAction::startPushToTalk, HotkeyAction::stopPushToTalk,
                                        HotkeyAction::startPushToTalk, HotkeyAction::cancel}));
}

// A release the listener never saw (here: it was stopped meanwhile) must not leave the key held in the
// machine, where it would turn every later chord press into a mere suppress.
TEST_F(HoldShortcutListenerTest, ALostKeyUpDoesNotKillTheShortcut) {
    keyboard_->press("a");
    pumpUntil(io_, [&] { return !listener_->machine().heldKeys().empty(); });
    ASSERT_EQ(listener_->machine().heldKeys().size(), 1u);
    listener_->stop();
    keyboard_->release("a");
    ASSERT_TRUE(listener_->start().ok());

    keyboard_->press("Control_L");
    keyboard_->press("Alt_L");
    EXPECT_EQ(actionsAfter(1), (Actions{HotkeyAction::startPushToTalk}));
    EXPECT_TRUE(listener_->machine().heldKeys().empty());
}

TEST(HoldShortcutListenerStartTest, ReportsWhyItCannotListen) {
    asio::io_context io;
    auto ledger = std::make_shared<SyntheticKeyLedger>();
    HoldShortcutListener holdFn(HotkeyMachine(HotkeyMode::fn, false, false), io.get_executor(), nullptr, ledger);
    auto fn = holdFn.start();
    ASSERT_FALSE(fn.ok());
    EXPECT_NE(fn.error().find("Fn"), std::string::npos) << fn.error();
    EXPECT_FALSE(holdFn.isStarted());

    HoldShortcutListener noDisplay(HotkeyMachine(HotkeyMode::ctrlOpt, false, false), io.get_executor(), nullptr, ledger,
                                   ":4242");
    auto display = noDisplay.start();
    ASSERT_FALSE(display.ok());
    EXPECT_NE(display.error().find("no X11 display"), std::string::npos) << display.error();
}

}  // namespace
}  // namespace veska
