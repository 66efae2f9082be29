#include "VeskaUI/Settings/SettingsModel.h"

#include <gtest/gtest.h>

#include <QKeyEvent>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "TestSupport/GuiTestSuite.h"
#include "VeskaCore/Model/VeskaEndpoints.h"
#include "VeskaInput/Hotkey/HotkeyModifiers.h"
#include "VeskaInput/Hotkey/KeyCodeTable.h"
#include "VeskaUI/Settings/ServerUrlCheck.h"
#include "VeskaUI/Settings/ShortcutRecorderFilter.h"
#include "VeskaUiModel/Defaults/InMemoryKeyValueStore.h"

namespace veska {
namespace {

using namespace std::chrono_literals;

struct SilentClipboard final : TextClipboard {
    void writePlainText(std::string_view) override {}
};

// Records the store's action calls and keeps deferred work until the test runs it.
class SettingsModelTest : public ::testing::Test {
protected:
    SettingsModelTest() {
        store_.onSettingsChanged = [this](const AppSettings&, const AppSettings&) { calls_.push_back("saved"); };
        store_.actions.pauseShortcut = [this](bool on) { calls_.push_back(on ? "pause" : "resume"); };
        store_.actions.refreshPermissions = [this] { calls_.push_back("refreshPermissions"); };
        store_.actions.loadLanguages = [this] { calls_.push_back("loadLanguages"); };
        store_.actions.copyLog = [this] { calls_.push_back("copyLog"); };
        store_.actions.setStartAtLogin = [this](bool on) {
            calls_.push_back(std::string("login ") + (on ? "on" : "off") +
                             (store_.settings().startAtLogin == on ? " stored" : " unstored"));
        };
        store_.actions.resetPermissions = [this] { calls_.push_back("reset"); };
        store_.actions.openPermission = [this](Permission p) {
            calls_.push_back("open " + std::string(Permissions::title(p)));
        };
    }

    AppSettings stored() const {
        return AppSettings::decode(defaults_.data(AppSettings::defaultsKey).value_or("{}")).value();
    }
    void runLater() {
        auto jobs = std::move(jobs_);
        jobs_.clear();
        for (auto& job : jobs)
            job();
    }

    InMemoryKeyValueStore defaults_;
    SilentClipboard clipboard_;
    std::vector<std::function<void()>> jobs_;
    AppStore::Scheduler scheduler_ = [this](std::chrono::milliseconds, std::function<void()> work) {
        jobs_.push_back(std::move(work));
    };
    AppStore store_{defaults_, std::nullopt, clipboard_, scheduler_};
    SettingsModel model_{store_, scheduler_};
    std::vector<std::string> calls_;
};

// Each control writes the whole record through the store: saved (read back from the key-value store) and
// reported to the shell.
TEST_F(SettingsModelTest, EveryBindingRoundTripsThroughTheSettingsStore) {
    struct Case {
        const char* name;
        std::function<void(SettingsModel&)> use;
        std::function<bool(const AppSettings&)> stored;
        std::function<bool(const SettingsModel&)> shown;
    };
    const std::vector<Case> cases{
        {"shortcut kind", [](SettingsModel& m) { m.setShortcutKind(3); },
         [](const AppSettings& s) { return s.shortcut == ShortcutKind::off; },
         [](const SettingsModel& m) { return m.shortcutKind() == 3; }},
        {"insertion", [](SettingsModel& m) { m.setInsertIntoFocusedField(false); },
         [](const AppSettings& s) { return !s.insertIntoFocusedField; },
         [](const SettingsModel& m) { return !m.insertIntoFocusedField(); }},
        {"word mark", [](SettingsModel& m) { m.setWordMarkUncertain(false); },
         [](const AppSettings& s) { return !s.wordMarkUncertain; },
         [](const SettingsModel& m) { return !m.wordMarkUncertain(); }},
        {"word direct", [](SettingsModel& m) { m.setWordDirect(false); },
         [](const AppSettings& s) { return !s.wordDirect; }, [](const SettingsModel& m) { return !m.wordDirect(); }},
        {"language", [](SettingsModel& m) { m.toggleLanguage("de"); },
         [](const AppSettings& s) { return s.languages == std::vector<std::string>{"de"}; },
         [](const SettingsModel& m) { return !m.noLanguageChosen(); }},
        {"storage looser", [](SettingsModel& m) { m.pickStorage(2); },
         [](const AppSettings& s) { return s.storage == StorageOption::keepTextAndAudio; },
         [](const SettingsModel& m) { return m.storageIndex() == 2 && m.keepsAudio(); }},
        {"touch bar", [](SettingsModel& m) { m.setTouchBarButton(false); },
         [](const AppSettings& s) { return !s.touchBarButton; },
         [](const SettingsModel& m) { return !m.touchBarButton(); }},
        {"mic on screen", [](SettingsModel& m) { m.setShowMicOnScreen(true); },
         [](const AppSettings& s) { return s.showMicOnScreen; },
         [](const SettingsModel& m) { return m.showMicOnScreen(); }},
        {"start at login", [](SettingsModel& m) { m.setStartAtLogin(false); },
         [](const AppSettings& s) { return !s.startAtLogin; },
         [](const SettingsModel& m) { return !m.startAtLogin(); }},
        {"server",
         [](SettingsModel& m) {
             m.setServerDraft("wss://example.org/x");
             m.commitServer();
         },
         [](const AppSettings& s) { return s.serverURL == "wss://example.org/x"; },
         [](const SettingsModel& m) { return m.serverDraft() == "wss://example.org/x"; }},
    };
    for (const Case& c : cases) {
        const std::size_t before = calls_.size();
        c.use(model_);
        EXPECT_TRUE(c.stored(stored())) << c.name;
        EXPECT_TRUE(c.shown(model_)) << c.name;
        EXPECT_GT(calls_.size(), before) << c.name << ": the shell was not told";
    }
    EXPECT_EQ(stored().hubEnabled, AppSettings{}.hubEnabled);
    // Start at login is stored before the shell is asked to register.
    EXPECT_NE(std::find(calls_.begin(), calls_.end(), "login off stored"), calls_.end());
}

TEST_F(SettingsModelTest, EnablingRulesHoldTheStoredValue) {
    // Word marking cannot change while direct insertion is off.
    model_.setWordDirect(false);
    model_.setWordMarkUncertain(false);
    EXPECT_TRUE(stored().wordMarkUncertain);
    // The on-screen mic cannot be turned off while no touch-strip button is in use.
    model_.setShowMicOnScreen(true);
    EXPECT_FALSE(model_.showMicEditable());
    model_.setShowMicOnScreen(false);
    EXPECT_TRUE(stored().showMicOnScreen);
    store_.setTouchBarAvailable(true);
    EXPECT_TRUE(model_.showMicEditable());
    model_.setShowMicOnScreen(false);
    EXPECT_FALSE(stored().showMicOnScreen);
}

// What this desktop cannot do is not offered: Hold Fn where Fn is unseen, the request of a permission that asking
// cannot change, the Word toggles without a Word route, the reset without records to reset.
TEST_F(SettingsModelTest, OnlyWhatWorksOnThisDesktopIsOffered) {
    EXPECT_EQ(model_.shortcutKindsOffered(), (QVariantList{true, false, true, true}));
    model_.setShortcutKind(1);
    EXPECT_EQ(stored().shortcut, ShortcutKind::combo);
    EXPECT_EQ(model_.shortcutKind(), 0);
    const QVariantList rows = model_.permissions();
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(
        (QVariantList{rows[0].toMap()["requestable"], rows[1].toMap()["requestable"], rows[2].toMap()["requestable"]}),
        (QVariantList{false, true, false}));
    EXPECT_FALSE(model_.wordRouteOffered());
    EXPECT_FALSE(model_.resetOffered());

    DesktopOffers all;
    all.fnKey = FnKey::visible;
    all.wordRoute = true;
    all.permissionReset = true;
    store_.setOffers(all);
    EXPECT_EQ(model_.shortcutKindsOffered(), (QVariantList{true, true, true, true}));
    EXPECT_TRUE(model_.wordRouteOffered());
    EXPECT_TRUE(model_.resetOffered());
    model_.setShortcutKind(1);
    EXPECT_EQ(stored().shortcut, ShortcutKind::holdFn);
}

// The box reads what the screen shows: ticked while the microphone shows, which it does whatever the stored
// choice until a touch-strip button is in use.
TEST_F(SettingsModelTest, ShowTheMicReadsTickedWhileTheMicrophoneShows) {
    store_.updateSettings([](AppSettings& s) { s.showMicOnScreen = false; });
    EXPECT_TRUE(model_.showMicOnScreen());
    EXPECT_FALSE(model_.showMicEditable());
    model_.setShowMicOnScreen(false);
    EXPECT_TRUE(model_.showMicOnScreen());
    store_.setTouchBarAvailable(true);
    EXPECT_FALSE(model_.showMicOnScreen());
    EXPECT_TRUE(model_.showMicEditable());
}

// The footer names the host takes really go to and whether the connection is encrypted.
TEST_F(SettingsModelTest, TheServerFooterNamesTheServerInUse) {
    const std::string builtIn = *VeskaEndpoints::defaultBaseURL().hostWithoutBrackets();
    const std::string tail = " · no accounts · text stays on this device";
    struct Case {
        std::optional<std::string> override;
        std::string settingsURL;
        std::string footer;
    };
    const std::vector<Case> cases{
        {std::nullopt, AppSettings::defaultServer(), "Server: " + builtIn + " · encrypted" + tail},
        {std::nullopt, "wss://speech.example.org/x", "Server: speech.example.org · encrypted" + tail},
        {std::nullopt, "ws://10.0.0.7:8765", "Server: 10.0.0.7 · not encrypted" + tail},
        {"ws://127.0.0.1:8765", "wss://speech.example.org/x", "Server: 127.0.0.1 · not encrypted" + tail},
        {"wss://[::1]:9000", AppSettings::defaultServer(), "Server: ::1 · encrypted" + tail},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settingsURL + " / " + c.override.value_or("no override"));
        store_.setServerOverride(c.override ? Url::parse(*c.override) : std::nullopt);
        store_.updateSettings([&c](AppSettings& s) { s.serverURL = c.settingsURL; });
        EXPECT_EQ(model_.serverFooter().toStdString(), c.footer);
    }
}

// The shell's note about a shortcut it replaced shows where a taken shortcut would, until the user picks one.
TEST_F(SettingsModelTest, TheShortcutNoteShowsUntilTheUserPicksAShortcut) {
    store_.setShortcutNote("Hold Fn isn't available on this desktop; the shortcut is now Ctrl+Alt+Space");
    EXPECT_EQ(model_.shortcutMessage().toStdString(),
              "Hold Fn isn't available on this desktop; the shortcut is now Ctrl+Alt+Space");
    model_.setShortcutKind(3);
    EXPECT_EQ(model_.shortcutMessage(), QString());
}

TEST_F(SettingsModelTest, LanguagesComeFromTheServerElseTheChosenAndStopAtThree) {
    EXPECT_TRUE(model_.languages().isEmpty());
    EXPECT_TRUE(model_.noLanguageChosen());
    store_.setServerLanguages({"en", "de", "fr", "xx", "it"});
    for (const char* code : {"en", "de", "fr"})
        model_.toggleLanguage(code);
    auto rows = model_.languages();
    ASSERT_EQ(rows.size(), 5);
    EXPECT_EQ(rows[1].toMap()["name"].toString(), "German");
    EXPECT_EQ(rows[3].toMap()["name"].toString(), "xx");
    EXPECT_TRUE(rows[0].toMap()["enabled"].toBool());
    EXPECT_FALSE(rows[4].toMap()["enabled"].toBool());
    model_.toggleLanguage("de");
    EXPECT_TRUE(model_.languages()[4].toMap()["enabled"].toBool());
    store_.setServerLanguages({});
    rows = model_.languages();
    ASSERT_EQ(rows.size(), 2);  // only the chosen, so they can still be removed
    EXPECT_EQ(rows[0].toMap()["code"].toString(), "en");
}

TEST_F(SettingsModelTest, AStricterStorageOptionWaitsForTheAlert) {
    model_.pickStorage(2);
    // Confirmed: the option applies.
    model_.pickStorage(0);
    EXPECT_TRUE(model_.storagePending());
    EXPECT_EQ(model_.storageIndex(), 2);  // the radio keeps the stored option
    EXPECT_EQ(model_.storageAlertMessage().toStdString(),
              "Your dictation log and any saved recordings on this device are deleted now.");
    model_.confirmStorage();
    EXPECT_FALSE(model_.storagePending());
    EXPECT_EQ(stored().storage, StorageOption::keepNothing);
    // Cancelled or dismissed: nothing changes.
    model_.pickStorage(2);
    model_.pickStorage(1);
    EXPECT_EQ(model_.storageAlertMessage().toStdString(),
              "Saved recordings on this device are deleted now. Your dictation log stays.");
    model_.cancelStorage();
    EXPECT_FALSE(model_.storagePending());
    EXPECT_EQ(stored().storage, StorageOption::keepTextAndAudio);
}

// The address check as a table: scheme exactly as typed, a host, no credentials; refused drafts revert.
TEST_F(SettingsModelTest, CommitServerAcceptsOnlyAWebAddressWithAHost) {
    struct Case {
        const char* typed;
        const char* storedAfter;  // nullptr: refused, the draft reverts
    };
    const Case cases[]{
        {"wss://dictate.example.org", "wss://dictate.example.org"},
        {"  https://example.org/api \n", "https://example.org/api"},
        {"http://127.0.0.1:8080", "http://127.0.0.1:8080"},
        {"ws://[::1]:9000/live", "ws://[::1]:9000/live"},
        {"https://user:secret@example.org", nullptr},
        {"https://user@example.org", nullptr},
        {"HTTPS://example.org", nullptr},
        {"Wss://example.org", nullptr},
        {"ftp://example.org", nullptr},
        {"https://", nullptr},
        {"https:///path", nullptr},
        {"example.org", nullptr},
        {"https://exa mple.org", nullptr},
        {"   ", nullptr},
        {"", nullptr},
        {"https://[::1", nullptr},
    };
    for (const Case& c : cases) {
        const std::string before = store_.settings().serverURL;
        model_.setServerDraft(QString::fromUtf8(c.typed));
        model_.commitServer();
        if (c.storedAfter != nullptr) {
            EXPECT_EQ(stored().serverURL, c.storedAfter) << c.typed;
            EXPECT_EQ(model_.serverDraft().toStdString(), c.typed) << "the field keeps the draft as typed";
        } else {
            EXPECT_EQ(stored().serverURL, before) << c.typed;
            EXPECT_EQ(model_.serverDraft().toStdString(), before) << c.typed;
        }
        EXPECT_EQ(acceptedServerURL(c.typed).has_value(), c.storedAfter != nullptr) << c.typed;
    }
}

TEST_F(SettingsModelTest, ShowingRereadsTheDraftThenRefreshes) {
    model_.setServerDraft("half typed");
    model_.shown();
    EXPECT_EQ(model_.serverDraft().toStdString(), store_.settings().serverURL);
    EXPECT_EQ(calls_, (std::vector<std::string>{"refreshPermissions", "loadLanguages"}));
}

TEST_F(SettingsModelTest, CopyLogCaptionAndResetConfirmation) {
    model_.copyLog();
    EXPECT_TRUE(model_.logCopied());
    model_.copyLog();
    ASSERT_EQ(jobs_.size(), 2u);  // every click schedules its own reset
    jobs_[0]();
    EXPECT_FALSE(model_.logCopied());
    jobs_.clear();

    model_.requestReset();
    EXPECT_TRUE(model_.confirmingReset());
    model_.cancelReset();
    EXPECT_FALSE(model_.confirmingReset());
    model_.requestReset();
    model_.confirmReset();
    EXPECT_FALSE(model_.confirmingReset());
    EXPECT_EQ(std::count(calls_.begin(), calls_.end(), "reset"), 1);

    model_.openPermission(1);
    EXPECT_EQ(calls_.back(), "open " + std::string(Permissions::title(Permission::accessibility)));
}

TEST_F(SettingsModelTest, RecorderStoresRefusesAndCancels) {
    const std::uint64_t controlOption = (HotkeyModifiers::control | HotkeyModifiers::option).rawValue;
    const AppSettings original = store_.settings();

    model_.startRecording();
    EXPECT_TRUE(model_.recording());
    EXPECT_EQ(model_.comboDisplay(), "…");
    // No modifier: refused, recording goes on, nothing stored.
    model_.pressKey(40, 0, "k");
    EXPECT_EQ(model_.shortcutProblem(), KeyComboProblem::needsModifier);
    EXPECT_TRUE(model_.recording());
    EXPECT_EQ(stored().combo, original.combo);
    // Plain Escape (Fn does not count) cancels; the refusal stays visible.
    model_.pressKey(53, HotkeyModifiers::fn.rawValue, std::nullopt);
    EXPECT_FALSE(model_.recording());
    EXPECT_FALSE(model_.shortcutMessage().isEmpty());
    EXPECT_EQ(stored().combo, original.combo);
    // Escape with Control is a combination like any other.
    model_.startRecording();
    model_.pressKey(53, HotkeyModifiers::control.rawValue, std::nullopt);
    EXPECT_FALSE(model_.recording());
    EXPECT_EQ(stored().combo.keyCode(), 53);

    model_.startRecording();
    EXPECT_FALSE(model_.shortcutProblem().has_value());
    model_.pressKey(40, controlOption, "k");
    EXPECT_FALSE(model_.recording());
    EXPECT_EQ(stored().combo.display(), "Ctrl+Alt+K");
    EXPECT_EQ(model_.comboDisplay(), "Ctrl+Alt+K");

    // Closing the window ends a recording; closing it while idle calls nothing.
    model_.startRecording();
    model_.hidden();
    EXPECT_FALSE(model_.recording());
    const std::size_t before = calls_.size();
    model_.hidden();
    EXPECT_EQ(calls_.size(), before);
    EXPECT_EQ(std::count(calls_.begin(), calls_.end(), "pause"), 4);
    EXPECT_EQ(std::count(calls_.begin(), calls_.end(), "resume"), 4);

    store_.setShortcutTaken(true);
    model_.startRecording();
    EXPECT_TRUE(model_.shortcutMessage().isEmpty()) << "the taken note hides while recording";
    model_.stopRecording();
    EXPECT_EQ(model_.shortcutMessage().toStdString(), "That shortcut couldn't be registered. Pick another.");
}

// Qt key events as the recorder reads them: the key code from the X keycode, Alt as option, Meta as command,
// modifier keys alone ignored.
// Key events need the application's keyboard device (without an application Qt makes one that nobody frees).
class ShortcutRecorderKeys : public testkit::GuiTestSuite {};

TEST_F(ShortcutRecorderKeys, QtKeyEventsBecomeVirtualKeys) {
    const auto xkeyOf = [](std::uint16_t code) { return *KeyCodeTable::xKeycode(HotkeyCode{code}); };
    const QKeyEvent k(QEvent::KeyPress, Qt::Key_K, Qt::ControlModifier | Qt::AltModifier, xkeyOf(40), 0, 0,
                      QStringLiteral("\x0b"));
    const auto key = recordedKey(k);
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(key->keyCode, std::optional<std::uint16_t>(40));
    EXPECT_EQ(key->modifiers, (HotkeyModifiers::control | HotkeyModifiers::option).rawValue);
    EXPECT_EQ(key->characters, std::optional<std::string>("K"));

    const QKeyEvent meta(QEvent::KeyPress, Qt::Key_J, Qt::MetaModifier | Qt::ShiftModifier, xkeyOf(38), 0, 0);
    EXPECT_EQ(recordedKey(meta)->modifiers, (HotkeyModifiers::command | HotkeyModifiers::shift).rawValue);

    const QKeyEvent controlAlone(QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier, 37, 0, 0);
    EXPECT_FALSE(recordedKey(controlAlone).has_value());

    const QKeyEvent syntheticEscape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    EXPECT_EQ(recordedKey(syntheticEscape)->keyCode, std::optional<std::uint16_t>(53));
}

}  // namespace
}  // namespace veska
