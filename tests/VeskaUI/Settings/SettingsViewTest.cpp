/*
 * Runs the settings QML against an AppStore that keeps its data in an in-memory key-value store,
 * then checks what the items show and what the store and its saved data hold. Input reaches the
 * screen as methods invoked on items or as key events sent to the window, and the fixture's
 * animation clock must be advanced before a result is read. The store's actions are replaced by
 * recorders that share one list, so a test can check the order of side effects. Some checks load
 * the bare view with scrolling off to lay out the whole column, the rest go through
 * SettingsWindow.
 */
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickView>

#include <string>
#include <vector>

#include "TestSupport/FindItem.h"
#include "TestSupport/GuiTestSuite.h"
#include "TestSupport/SnapshotImage.h"
#include "VeskaInput/Hotkey/KeyCodeTable.h"
#include "VeskaUI/Settings/SettingsWindow.h"
#include "VeskaUiModel/Contrast/UiTokens.h"
#include "VeskaUiModel/Defaults/InMemoryKeyValueStore.h"

namespace veska {
namespace {

// Drops the text, so nothing a test does through the store can change the clipboard of the machine
// it runs on.
struct NoClipboard final : TextClipboard {
    void writePlainText(std::string_view) override {}
};

// Each test gets a fresh fixture, so settings, recorded calls and pending changes do not carry
// over from one test to the next.
class SettingsViewTest : public testkit::GuiTestSuite {
protected:
    void SetUp() override {
        // One action serves both directions, so its flag is recorded as two different words: true
        // gives "pause", false gives "resume".
        store_.actions.pauseShortcut = [this](bool on) { calls_.push_back(on ? "pause" : "resume"); };
        store_.actions.refreshPermissions = [this] { calls_.push_back("refresh"); };
        store_.actions.loadLanguages = [this] { calls_.push_back("languages"); };
        store_.actions.deleteAllRecordings = [this] { calls_.push_back("deleteRecordings"); };
    }

    // Writes the picture and checks it measures the window and shows something where the named item is.
    QImage snapshotShowing(QQuickWindow& window, const char* file, const char* name) {
        const QImage picture = testkit::snapshotImage(window, snapshotFolder() / file);
        EXPECT_EQ(picture.size(), testkit::devicePixelSize(window)) << file;
        // A missing item has already been reported by item(), so the colour check is skipped
        // instead of reading through null.
        if (QQuickItem* shown = item(window, name)) {
            // A blank area has a single colour. More than one inside the item's rectangle shows
            // that something was drawn there.
            EXPECT_GT(testkit::coloursIn(picture, testkit::placeInPicture(picture, *shown)), 1) << file << ": " << name;
        }
        return picture;
    }
    // EXPECT does not leave the function, so a missing name marks the test as failed and still
    // returns null.
    QQuickItem* item(QQuickWindow& window, const char* name) {
        auto* found = testkit::findItem(window.contentItem(), QString::fromUtf8(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    // Works through the item's methods and not the mouse, so the control need not be scrolled into
    // view. The asserts return from this helper only; the calling test goes on.
    void click(QQuickItem* control) {
        ASSERT_NE(control, nullptr);
        // Taken first: a click that closes a popup takes the control out of the window.
        QQuickWindow* window = control->window();
        ASSERT_NE(window, nullptr);
        // Emitting clicked does not change the checked state by itself, so a control that has
        // toggle() is switched first and handlers of clicked see the new state. The lookup gives
        // -1 for an item without that method, which then only gets the signal.
        if (control->metaObject()->indexOfMethod("toggle()") >= 0) {
            QMetaObject::invokeMethod(control, "toggle");
        }
        QMetaObject::invokeMethod(control, "clicked");
        animations_.settle(*window, 20);
    }
    void key(QQuickWindow& window, Qt::Key qtKey, Qt::KeyboardModifiers mods, std::uint16_t code,
             const QString& text = {}) {
        // The event carries the X keycode as its native scan code, next to the Qt key. A code the
        // table does not know is sent as 0.
        const auto xkey = KeyCodeTable::xKeycode(HotkeyCode{code}).value_or(0);
        QKeyEvent press(QEvent::KeyPress, qtKey, mods, xkey, 0, 0, text);
        // sendEvent delivers at once and does not take ownership, so the event can live on the
        // stack and the press is fully handled before the release is sent.
        QCoreApplication::sendEvent(&window, &press);
        QKeyEvent release(QEvent::KeyRelease, qtKey, mods, xkey, 0, 0, text);
        QCoreApplication::sendEvent(&window, &release);
        animations_.settle(window, 20);
    }
    // Decodes what was written to the key-value store, as opposed to store_.settings(), which is
    // the state in memory. A key that was never written is read as an empty JSON object.
    AppSettings stored() const {
        return AppSettings::decode(defaults_.data(AppSettings::defaultsKey).value_or("{}")).value();
    }

    testkit::AnimationClock animations_;
    InMemoryKeyValueStore defaults_;
    NoClipboard clipboard_;
    // Built from defaults_ and clipboard_, so both must stay declared above it. Members are
    // destroyed in reverse order, so the store goes before the two.
    AppStore store_{defaults_, std::nullopt, clipboard_};
    // Tests compare the whole list, so an extra or repeated call fails them just as a missing one
    // does.
    std::vector<std::string> calls_;
};

// The whole column at its natural height, with a mix of states, for a look; then the window itself.
TEST_F(SettingsViewTest, RendersTheTenCards) {
    store_.setGranted({{Permission::microphone, true}, {Permission::accessibility, false}});
    store_.setServerLanguages({"en", "de", "fr", "uk", "es", "it", "xx"});
    // Three chosen languages reach the limit, which is what disables the box for "it" below.
    // Keeping audio is what makes the button for deleting recordings visible.
    store_.updateSettings([](AppSettings& s) {
        s.languages = {"en", "de", "uk"};
        s.storage = StorageOption::keepTextAndAudio;
    });
    store_.setShortcutTaken(true);
    // Declared before the view so that it is destroyed after it, and the QML never holds a pointer
    // to a dead model.
    SettingsModel model(store_);
    QQuickView view(engine().get(), nullptr);
    // With scrolling off the root takes the height of its content, which is how the check below
    // can find it taller than the window's 440.
    view.setInitialProperties({{"settings", QVariant::fromValue(static_cast<QObject*>(&model))}, {"scrolls", false}});
    view.setSource(QUrl(QStringLiteral("qrc:/veska/qml/SettingsView.qml")));
    // A failed load leaves no root object, so the test must stop here before the next line reads
    // its size.
    ASSERT_EQ(view.status(), QQuickView::Ready) << view.errors().value(0).toString().toStdString();
    view.resize(view.rootObject()->size().toSize());
    view.show();
    animations_.settle(view, 80);
    EXPECT_EQ(view.rootObject()->width(), 580);
    EXPECT_GT(view.rootObject()->height(), 440);
    snapshotShowing(view, "settings-full.png", "privacyCard");

    EXPECT_TRUE(item(view, "deleteRecordings")->isVisible());
    EXPECT_FALSE(item(view, "touchBarToggle")->isVisible());
    EXPECT_FALSE(item(view, "language-it")->isEnabled()) << "unchosen boxes are disabled at three";
    EXPECT_TRUE(item(view, "language-de")->isEnabled());
    EXPECT_FALSE(item(view, "languagesAuto")->isVisible());
    EXPECT_FALSE(item(view, "openPermission0")->isVisible());
    EXPECT_TRUE(item(view, "openPermission1")->isVisible());
    EXPECT_FALSE(item(view, "openPermission2")->isVisible()) << "asking for input monitoring changes nothing";
    EXPECT_TRUE(item(view, "shortcutMessage")->isVisible());

    // Another kind hides the combination row and the recorder's texts.
    click(item(view, "shortcutKind2"));
    EXPECT_EQ(stored().shortcut, ShortcutKind::holdCtrlOpt);
    EXPECT_FALSE(item(view, "keycap")->isVisible());
    EXPECT_FALSE(item(view, "shortcutMessage")->isVisible());
    // The window below is built on the same store, so the shortcut goes back to the first kind
    // before it opens.
    click(item(view, "shortcutKind0"));

    SettingsWindow window(engine().get(), store_);
    window.present();
    animations_.settle(window, 80);
    EXPECT_EQ(window.size(), QSize(580, 440));
    snapshotShowing(window, "settings-window.png", "permissionsCard");
    // The shell asks for the privacy card: it scrolls to the top of the view.
    store_.setSettingsScrollTarget(std::string(SettingsModel::privacyAnchor));
    auto* scroller = item(window, "scroller");
    // Passing 200 only proves that the scroll is under way. The settle after it lets the movement
    // finish before the picture is taken.
    EXPECT_TRUE(animations_.advanceUntil([&] { return scroller->property("contentY").toDouble() > 200; }));
    animations_.settle(window, 300);
    snapshotShowing(window, "settings-privacy.png", "privacyCard");
    window.close();
    animations_.settle(window, 20);
}

// A permission the desktop can never grant shows why in place of the request, within its share of the row, and
// the row's own texts keep their room.
TEST_F(SettingsViewTest, AnUngrantablePermissionShowsWhyInsteadOfTheRequest) {
    store_.setGranted({{Permission::microphone, true}, {Permission::accessibility, false}});
    store_.setUngrantable({{Permission::accessibility, "No accessibility bus on this desktop"}});
    SettingsWindow window(engine().get(), store_);
    window.present();
    animations_.settle(window, 80);
    snapshotShowing(window, "settings-no-accessibility-bus.png", "ungrantablePermission1");
    auto* reason = item(window, "ungrantablePermission1");
    ASSERT_NE(reason, nullptr);
    EXPECT_TRUE(reason->isVisible());
    EXPECT_EQ(reason->property("text").toString(), QStringLiteral("No accessibility bus on this desktop"));
    // The share is 40 percent of the window width: 580 * 0.4 = 232, with 1 more allowed for
    // rounding.
    EXPECT_LE(reason->width(), 580 * 0.4 + 1);
    EXPECT_FALSE(item(window, "openPermission1")->isVisible());
    EXPECT_FALSE(item(window, "ungrantablePermission0")->isVisible());
    EXPECT_FALSE(item(window, "ungrantablePermission2")->isVisible());
    EXPECT_FALSE(item(window, "openPermission2")->isVisible());

    // The bus came back: the request returns.
    store_.setUngrantable({});
    animations_.settle(window, 40);
    // The rows are made anew from the model: look the items up again.
    EXPECT_FALSE(item(window, "ungrantablePermission1")->isVisible());
    EXPECT_TRUE(item(window, "openPermission1")->isVisible());
    window.close();
    animations_.settle(window, 20);
}

// The window with this desktop's offers, as a user first sees it: no Hold Fn, no Word toggles, no reset; the
// accessibility row's request turns it on; the microphone box ticked and fixed while the microphone always
// shows; the footer names the server in use.
TEST_F(SettingsViewTest, OffersOnlyWhatWorksOnThisDesktop) {
    store_.setGranted(
        {{Permission::microphone, false}, {Permission::accessibility, false}, {Permission::inputMonitoring, false}});
    store_.setServerOverride(Url::parse("ws://127.0.0.1:8765"));
    // The stored value is off on purpose: the toggle is still expected to be ticked and disabled,
    // so what it shows must not come from this setting.
    store_.updateSettings([](AppSettings& s) { s.showMicOnScreen = false; });
    store_.setShortcutNote(std::string(DesktopOffers::holdFnReplacedNote));
    SettingsModel model(store_);
    QQuickView view(engine().get(), nullptr);
    view.setInitialProperties({{"settings", QVariant::fromValue(static_cast<QObject*>(&model))}, {"scrolls", false}});
    view.setSource(QUrl(QStringLiteral("qrc:/veska/qml/SettingsView.qml")));
    ASSERT_EQ(view.status(), QQuickView::Ready) << view.errors().value(0).toString().toStdString();
    view.resize(view.rootObject()->size().toSize());
    view.show();
    animations_.settle(view, 80);
    snapshotShowing(view, "settings-linux-offers.png", "serverFooter");

    EXPECT_TRUE(item(view, "shortcutKind0")->isVisible());
    EXPECT_FALSE(item(view, "shortcutKind1")->isVisible()) << "Hold Fn";
    // The kind saved as holdCtrlOpt is labelled with the key names of this desktop.
    EXPECT_EQ(item(view, "shortcutKind2")->property("text").toString(), QStringLiteral("Hold Ctrl+Alt"));
    EXPECT_EQ(item(view, "shortcutMessage")->property("text").toString().toStdString(),
              DesktopOffers::holdFnReplacedNote);
    EXPECT_FALSE(item(view, "openPermission0")->isVisible());
    EXPECT_TRUE(item(view, "openPermission1")->isVisible());
    EXPECT_EQ(item(view, "openPermission1")->property("label").toString(), QStringLiteral("Turn On"));
    EXPECT_FALSE(item(view, "openPermission2")->isVisible());
    EXPECT_FALSE(item(view, "wordToggle")->isVisible());
    EXPECT_FALSE(item(view, "veska.settings.resetPermissions")->isVisible());
    EXPECT_TRUE(item(view, "veska.settings.copyLog")->isVisible());
    EXPECT_TRUE(item(view, "showMicToggle")->property("checked").toBool());
    EXPECT_FALSE(item(view, "showMicToggle")->isEnabled());
    EXPECT_EQ(item(view, "serverFooter")->property("text").toString().toStdString(),
              "Server: 127.0.0.1 · not encrypted · no accounts · text stays on this device");
}

// Confirm, cancel and any other dismissal of the storage alert.
TEST_F(SettingsViewTest, StorageAlertHasThreeOutcomes) {
    store_.updateSettings([](AppSettings& s) { s.storage = StorageOption::keepTextAndAudio; });
    SettingsWindow window(engine().get(), store_);
    window.present();
    animations_.settle(window, 50);
    // Found as a plain QObject and not through item(), which returns visual items; the test needs
    // only its opened and visible properties and its close method.
    auto* alert = window.rootObject()->findChild<QObject*>(QStringLiteral("storageAlert"));
    ASSERT_NE(alert, nullptr);

    enum class Outcome { confirm, cancel, escape };
    // Confirm comes last because it changes the stored option. The two dismissals leave it at
    // keepTextAndAudio, so every round starts from the same state.
    for (const Outcome outcome : {Outcome::cancel, Outcome::escape, Outcome::confirm}) {
        click(item(window, "storage1"));
        // A popup is opened only once its enter transition has ended, and it stays visible until
        // its exit transition has ended. Waiting on these two keeps a click from landing in the
        // middle of an animation.
        ASSERT_TRUE(animations_.advanceUntil([&] { return alert->property("opened").toBool(); }));
        EXPECT_TRUE(item(window, "storage2")->property("checked").toBool()) << "the radio keeps the stored option";
        if (outcome == Outcome::cancel) {
            writeSnapshot(window, snapshotFolder() / "settings-storage-alert.png");
            click(item(window, "alertCancel"));
        } else if (outcome == Outcome::escape) {
            QMetaObject::invokeMethod(alert, "close");
        } else {
            click(item(window, "alertConfirm"));
        }
        ASSERT_TRUE(animations_.advanceUntil([&] { return !alert->property("visible").toBool(); }));
        EXPECT_FALSE(store_.pendingStorage().has_value());
        const auto expected = outcome == Outcome::confirm ? StorageOption::keepTextOnly
                                                          : StorageOption::keepTextAndAudio;
        // Checked both as saved and in memory, so a change that reached only one of them would
        // fail.
        EXPECT_EQ(stored().storage, expected);
        EXPECT_EQ(store_.settings().storage, expected);
    }
    EXPECT_TRUE(item(window, "storage1")->property("checked").toBool());
    EXPECT_FALSE(item(window, "deleteRecordings")->isVisible());
    // A pending change outlives the window being closed and shows again.
    click(item(window, "storage0"));
    window.close();
    animations_.settle(window, 20);
    EXPECT_TRUE(store_.pendingStorage().has_value());
    // Closing hides the window without destroying it, so the alert pointer found earlier is still
    // valid here.
    window.present();
    EXPECT_TRUE(animations_.advanceUntil([&] { return alert->property("opened").toBool(); }));
    click(item(window, "alertCancel"));
}

// Qt's warnings while alive (the QML engine reports binding loops through them).
class SettingsWarningLog {
public:
    // Installing a handler returns the one it replaces, which the destructor puts back. The list
    // is shared by all instances, so it is emptied to drop messages from an earlier one.
    SettingsWarningLog() : previous_(qInstallMessageHandler(&SettingsWarningLog::record)) { lines().clear(); }
    ~SettingsWarningLog() { qInstallMessageHandler(previous_); }
    // A copy would restore the previous handler when it is destroyed, while the first object still
    // expects to be recording.
    SettingsWarningLog(const SettingsWarningLog&) = delete;
    SettingsWarningLog& operator=(const SettingsWarningLog&) = delete;
    // Static because Qt takes a plain function pointer as handler, which cannot carry an object to
    // write to.
    static std::vector<std::string>& lines() {
        static std::vector<std::string> kept;
        return kept;
    }

private:
    // Keeps messages of every type and does not pass them on, so they are not printed while the
    // log is alive.
    static void record(QtMsgType, const QMessageLogContext&, const QString& message) {
        lines().push_back(message.toStdString());
    }
    QtMessageHandler previous_;
};

// An alert closed by the model (the pending change withdrawn elsewhere, the reset answered) reports its
// dismissal back to the model, which changes again: that must not re-enter a binding on the alert's visibility.
TEST_F(SettingsViewTest, AlertsFollowTheModelWithoutABindingLoop) {
    store_.updateSettings([](AppSettings& s) { s.storage = StorageOption::keepTextAndAudio; });
    SettingsWindow window(engine().get(), store_);
    window.present();
    animations_.settle(window, 50);
    auto* storageAlert = window.rootObject()->findChild<QObject*>(QStringLiteral("storageAlert"));
    auto* resetAlert = window.rootObject()->findChild<QObject*>(QStringLiteral("resetAlert"));
    ASSERT_NE(storageAlert, nullptr);
    ASSERT_NE(resetAlert, nullptr);
    // Installed after the window has settled, so messages from loading are left out. Being
    // declared after the window, it is also destroyed first and records nothing from the teardown.
    SettingsWarningLog warnings;

    click(item(window, "storage1"));
    ASSERT_TRUE(animations_.advanceUntil([&] { return storageAlert->property("opened").toBool(); }));
    store_.cancelStorage();  // withdrawn from outside the alert
    EXPECT_TRUE(animations_.advanceUntil([&] { return !storageAlert->property("visible").toBool(); }));
    EXPECT_EQ(store_.settings().storage, StorageOption::keepTextAndAudio);

    window.model().requestReset();
    ASSERT_TRUE(animations_.advanceUntil([&] { return resetAlert->property("opened").toBool(); }));
    window.model().cancelReset();
    EXPECT_TRUE(animations_.advanceUntil([&] { return !resetAlert->property("visible").toBool(); }));
    // The first round was closed by the model, this one by the alert itself, so the model's flag
    // has to be cleared by the reported dismissal.
    window.model().requestReset();
    EXPECT_TRUE(animations_.advanceUntil([&] { return resetAlert->property("opened").toBool(); }));
    QMetaObject::invokeMethod(resetAlert, "close");
    EXPECT_TRUE(animations_.advanceUntil([&] { return !resetAlert->property("visible").toBool(); }));
    EXPECT_FALSE(window.model().property("confirmingReset").toBool());

    for (const std::string& line : SettingsWarningLog::lines()) {
        EXPECT_EQ(line.find("Binding loop"), std::string::npos) << line;
    }
}

// The recorder through Qt key events, the server field through Return, and closing while recording.
TEST_F(SettingsViewTest, RecorderAndServerFieldThroughKeys) {
    SettingsWindow window(engine().get(), store_);
    window.present();
    animations_.settle(window, 50);
    auto* field = item(window, "serverField");
    const QString serverBefore = field->property("text").toString();

    click(item(window, "shortcutChange"));
    ASSERT_TRUE(window.model().recording());
    EXPECT_EQ(item(window, "shortcutChange")->property("label").toString(), "Cancel");
    // With the focus in the server field, a plain K would be typed there if the recorder let it
    // through.
    field->forceActiveFocus();
    key(window, Qt::Key_K, Qt::NoModifier, 40, "k");
    EXPECT_EQ(field->property("text").toString(), serverBefore) << "keys are swallowed while recording";
    EXPECT_EQ(item(window, "shortcutMessage")->property("text").toString().toStdString(),
              "Use Ctrl, Alt or Super with a key.");
    writeSnapshot(window, snapshotFolder() / "settings-recording.png");
    key(window, Qt::Key_Control, Qt::ControlModifier, 59);  // a modifier alone changes nothing
    EXPECT_TRUE(window.model().recording());
    // Ctrl with M produces a carriage return as text (M is 77, and 77 & 31 = 13). The combination
    // must still read as M, so it cannot be taken from the text.
    key(window, Qt::Key_M, Qt::ControlModifier | Qt::ShiftModifier, 46, "\x0d");
    EXPECT_FALSE(window.model().recording());
    EXPECT_EQ(stored().combo.display(), "Ctrl+Shift+M");
    // The refused K and the lone Ctrl add nothing to the list: recording pauses the hot key once
    // and resumes it once, when a combination is accepted.
    EXPECT_EQ(calls_, (std::vector<std::string>{"refresh", "languages", "pause", "resume"}));

    // Escape cancels.
    click(item(window, "shortcutChange"));
    key(window, Qt::Key_Escape, Qt::NoModifier, 53);
    EXPECT_FALSE(window.model().recording());
    EXPECT_EQ(stored().combo.display(), "Ctrl+Shift+M");

    // Return commits the draft; a refused draft reverts.
    field->forceActiveFocus();
    field->setProperty("text", "https://user:pw@example.org");
    // Setting the text from code does not emit textEdited, so the signal is sent by hand to make
    // the field treat the text as a user's draft.
    QMetaObject::invokeMethod(field, "textEdited");
    key(window, Qt::Key_Return, Qt::NoModifier, 36, "\r");
    EXPECT_EQ(field->property("text").toString(), serverBefore);
    field->setProperty("text", " wss://example.org ");
    QMetaObject::invokeMethod(field, "textEdited");
    key(window, Qt::Key_Return, Qt::NoModifier, 36, "\r");
    EXPECT_EQ(stored().serverURL, "wss://example.org");

    // Closing the window while recording resumes the hot key.
    click(item(window, "shortcutChange"));
    // Cleared after the click, so the "pause" from starting to record is dropped and only what
    // closing causes is compared.
    calls_.clear();
    window.close();
    animations_.settle(window, 20);
    EXPECT_FALSE(window.model().recording());
    EXPECT_EQ(calls_, (std::vector<std::string>{"resume"}));
}

}  // namespace
}  // namespace veska
