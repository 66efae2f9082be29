/*
 * Calls the shell's handlers as the windows do, through the callbacks in the store's actions, and
 * checks what reaches the platform side. The fixture joins a real store to a fake permission
 * service, login item and clipboard, and wires ShellActions between them. Its hooks append to two
 * lists, calls and log, so a case checks the order and the number of effects as well as their
 * presence. Deletion finishes later on the runner's executor, so those cases pump the main thread
 * before they read the log. Towards the end the fakes give way to a real autostart file, the
 * desktop's accessibility bus and the real permission class.
 */
#include "VeskaApp/Shell/ShellActions.h"

#include <gtest/gtest.h>

#include <QProcess>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "VeskaLinux/Accessibility/SessionPermissionAccess.h"
#include "VeskaLinux/TestSupport/MainThreadRunner.h"
#include "VeskaLinux/Workspace/XdgAutostartLoginItem.h"
#include "VeskaTesting/FakeLoginItem.h"
#include "VeskaTesting/FakePermissionAccess.h"
#include "VeskaUI/AppStore/AppStore.h"
#include "VeskaUI/AppStore/TextClipboard.h"
#include "VeskaUI/Settings/SettingsModel.h"
#include "VeskaUiModel/Defaults/InMemoryKeyValueStore.h"

namespace veska {
namespace {

using testkit::FakeLoginItem;
using testkit::FakePermissionAccess;
using testkit::MainThreadRunner;

class ShellActionsClipboard final : public TextClipboard {
public:
    // The view need not outlive the call, so the text is copied into a string of its own.
    void writePlainText(std::string_view text) override { written.emplace_back(text); }
    std::vector<std::string> written;
};

// The shell's handlers over fake platform services, with every hook recorded.
class ShellActionsTest : public ::testing::Test {
protected:
    // Some cases call this again in the middle to get a new store and new handlers. The other
    // members, such as the fakes, the two lists and the default stores, keep their contents, so
    // the case has to reset those itself.
    void SetUp() override {
        // The last argument is the store's timer, and it drops the work it is given, so nothing
        // delayed runs behind a case's back.
        store = std::make_unique<AppStore>(settingsDefaults, std::vector<std::string>{"en"}, clipboard,
                                           [](std::chrono::milliseconds, std::function<void()>) {});
        // The callbacks another part of the shell owns must survive the wiring.
        store->actions.exportData = [this] { calls.push_back("export"); };
        store->actions.resetPermissions = [this] { calls.push_back("reset"); };
        store->actions.loadLanguages = [this] { calls.push_back("languages"); };
        make(ShellActions::LoginItemAtLaunch::reconciled);
    }

    // Builds new handlers over the current store, with nothing remembered as asked. wire() comes
    // last so that the store's callbacks lead to the new object and not to the one just replaced.
    void make(ShellActions::LoginItemAtLaunch loginItemAtLaunch) {
        ShellActions::Hooks hooks;
        hooks.log = [this](const std::string& line) { log.push_back(line); };
        hooks.showSettings = [this] { calls.push_back("settings"); };
        hooks.showLog = [this] { calls.push_back("log"); };
        hooks.quit = [this] { calls.push_back("quit"); };
        hooks.logContents = [] { return std::string("Veska header\n[veska t] launched\n"); };
        hooks.unregisterHotkey = [this] { calls.push_back("unregister"); };
        hooks.setUpHotkeys = [this] { calls.push_back("setUpHotkeys"); };
        // Reads the member when asked, so a case can change the user's answer after the wiring.
        hooks.confirmAccessibility = [this] {
            calls.push_back("confirm");
            return agree;
        };
        hooks.grantsPublished = [this] { calls.push_back("published"); };
        // The lambda only passes on the coroutine made by deletion(), whose frame refers to the
        // fixture, so it does not depend on the lambda staying alive.
        hooks.deleteRecordings = [this]() -> Awaitable<std::size_t> { return deletion(); };
        actions = std::make_unique<ShellActions>(*store, permissions, loginItem, standardDefaults, clipboard,
                                                 runner.executor(), loginItemAtLaunch, std::move(hooks));
        actions->wire();
    }

    // What the fake deletion sees of the settings when it runs, and what it answers.
    Awaitable<std::size_t> deletion() {
        // Noted before the throw, so a failing deletion also leaves proof that it ran and under
        // which option.
        storageSeenByDeletion = store->settings().storage;
        if (deletionThrows) {
            // The co_return below makes this a coroutine, so the exception goes to its promise and
            // not straight to the caller of the hook.
            throw std::runtime_error("folder gone");
        }
        co_return deletedCount;
    }

    // Waits up to five seconds for a line that is equal as a whole, anywhere in the log. It does
    // not show that the line is the only one, so callers compare the full list afterwards.
    bool waitForLog(const std::string& line) {
        return MainThreadRunner::pumpUntil([&] { return std::find(log.begin(), log.end(), line) != log.end(); },
                                           std::chrono::seconds(5));
    }

    // Members are destroyed in reverse order, so the runner, whose executor the handlers use, goes
    // last, and the handlers go before the store and the fakes they were given.
    MainThreadRunner runner;
    InMemoryKeyValueStore settingsDefaults;
    // Separate from the store's settings: this one holds the handlers' own flag that the settings
    // have been opened once.
    InMemoryKeyValueStore standardDefaults;
    ShellActionsClipboard clipboard;
    std::unique_ptr<AppStore> store;
    FakePermissionAccess permissions;
    FakeLoginItem loginItem;
    std::unique_ptr<ShellActions> actions;
    std::vector<std::string> calls;
    std::vector<std::string> log;
    bool agree = true;
    std::size_t deletedCount = 0;
    bool deletionThrows = false;
    // Stays empty until a deletion has run, so it also serves as the sign that one did.
    std::optional<StorageOption> storageSeenByDeletion;
};

// The first three calls arrive through hooks; the last three are the callbacks that SetUp placed
// in the store before wiring, which must not have been overwritten.
TEST_F(ShellActionsTest, WindowQuitAndCopyActionsReachTheShellAndOtherCallbacksStayAsTheyWere) {
    store->actions.openSettings();
    store->actions.openLog();
    store->actions.quit();
    store->actions.exportData();
    store->actions.resetPermissions();
    store->actions.loadLanguages();
    EXPECT_EQ(calls, (std::vector<std::string>{"settings", "log", "quit", "export", "reset", "languages"}));

    store->actions.copyLog();
    // The whole text from the logContents hook is written, header included, in a single call.
    EXPECT_EQ(clipboard.written, (std::vector<std::string>{"Veska header\n[veska t] launched\n"}));
}

TEST_F(ShellActionsTest, RefreshPublishesAllThreeGrantsThenTellsTheWatcher) {
    // The middle value differs from its neighbours, so a grant published under the wrong
    // permission would be noticed.
    permissions.microphone = false;
    permissions.accessibility = true;
    permissions.inputMonitoring = false;
    store->actions.refreshPermissions();
    EXPECT_EQ(store->granted(), (std::map<Permission, bool>{{Permission::microphone, false},
                                                            {Permission::accessibility, true},
                                                            {Permission::inputMonitoring, false}}));
    // One notice covers all three grants, not one for each permission.
    EXPECT_EQ(calls, (std::vector<std::string>{"published"}));
}

// The permission row's button: accessibility is turned on only when the user agrees, and the row shows the
// outcome at once. Each press asks (the button is the user asking); the program's own prompt asks once a process.
TEST_F(ShellActionsTest, OpeningTheAccessibilityRowAsksAndPublishesTheGrant) {
    struct Case {
        const char* name;
        bool agree;
        bool refuse;
        bool granted;
    };
    // "agreed" ends granted. "declined" does not reach the bus. "bus refuses" reaches it, but the
    // permission stays off in spite of the consent.
    for (const Case& c : {Case{"agreed", true, false, true}, Case{"declined", false, false, false},
                          Case{"bus refuses", true, true, false}}) {
        SCOPED_TRACE(c.name);
        // New handlers are needed for each row, because the old ones would remember that
        // accessibility was already asked.
        SetUp();
        // Assigned in place, since the handlers hold on to this object. It also sets the count of
        // enable calls back to zero.
        permissions = FakePermissionAccess{};
        permissions.accessibility = false;
        permissions.refuseEnable = c.refuse;
        agree = c.agree;
        calls.clear();
        log.clear();
        store->actions.openPermission(Permission::accessibility);
        // The question comes first and the grants are published after the attempt, so the row
        // shows the outcome and not the state before it.
        EXPECT_EQ(calls, (std::vector<std::string>{"confirm", "published"}));
        EXPECT_EQ(permissions.enableCalls, c.agree ? 1 : 0);
        EXPECT_EQ(store->granted().at(Permission::accessibility), c.granted);
        if (c.refuse) {
            // The reason given by the permission service is appended to a fixed beginning, so the
            // log tells why the switch stayed off.
            EXPECT_EQ(log, (std::vector<std::string>{"accessibility could not be turned on: refused"}));
        }
        // The program's own prompt does not ask again in this process; a second press of the button does,
        // unless the first turned it on.
        EXPECT_FALSE(actions->requestOnce(Permission::accessibility));
        store->actions.openPermission(Permission::accessibility);
        // Once granted, a second press only publishes, giving one "confirm" and two "published".
        // While the permission is missing, the second press asks again and gives two of each.
        if (c.granted) {
            EXPECT_EQ(calls, (std::vector<std::string>{"confirm", "published", "published"}));
        } else {
            EXPECT_EQ(calls, (std::vector<std::string>{"confirm", "published", "confirm", "published"}));
        }
    }
}

// A desktop with no accessibility bus: the row says why instead of asking for a consent that cannot work, and
// nothing asks or turns anything on; once a bus is there again the row asks as usual.
TEST_F(ShellActionsTest, AnUngrantableAccessibilityRowSaysWhyAndAsksNothing) {
    const std::string noBus = SessionPermissionAccess::kNoBusText;
    permissions.accessibility = false;
    permissions.ungrantable = {{Permission::accessibility, noBus}};
    store->actions.openPermission(Permission::accessibility);
    // The press still publishes, which is how the reason reaches the row, but there is no
    // "confirm".
    EXPECT_EQ(calls, (std::vector<std::string>{"published"}));
    EXPECT_EQ(permissions.enableCalls, 0);
    // The program's own prompt holds back too, as asking could not lead to a grant.
    EXPECT_FALSE(actions->requestOnce(Permission::accessibility));
    EXPECT_FALSE(store->granted().at(Permission::accessibility));
    EXPECT_EQ(store->ungrantable(), (std::map<Permission, std::string>{{Permission::accessibility, noBus}}));
    // The rows come in the order microphone, accessibility, input monitoring, so only the middle
    // one carries the text.
    const QVariantList rows = SettingsModel(*store).permissions();
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0].toMap()["ungrantable"].toString(), QString());
    EXPECT_EQ(rows[1].toMap()["ungrantable"].toString().toStdString(), noBus);
    EXPECT_EQ(rows[2].toMap()["ungrantable"].toString(), QString());

    // The handlers stay the same from here on. The reason is looked up again at each press, so the
    // text in the store goes away and the question returns.
    permissions.ungrantable.clear();
    calls.clear();
    store->actions.openPermission(Permission::accessibility);
    EXPECT_TRUE(store->ungrantable().empty());
    EXPECT_EQ(calls, (std::vector<std::string>{"confirm", "published"}));
}

TEST_F(ShellActionsTest, ThePromptAsksOnlyForWhatIsMissingAndOnlyOnce) {
    // The microphone is never asked for here.
    permissions.microphone = false;
    // The answer is false although the microphone is missing, so a caller cannot take false to
    // mean that the permission is granted.
    EXPECT_FALSE(actions->requestOnce(Permission::microphone));
    // Granted permissions are not asked for and not remembered as asked.
    EXPECT_FALSE(actions->requestOnce(Permission::accessibility));
    EXPECT_FALSE(actions->requestOnce(Permission::inputMonitoring));
    // If the calls above had left a mark, the first requests below would be turned down as
    // repeats.
    EXPECT_TRUE(actions->asked().empty());
    // A session without synthesised input or input monitoring (Wayland): asked once each, the bus left alone
    // when it is already on.
    permissions.syntheticInput = false;
    permissions.inputMonitoring = false;
    // Accessibility itself is still on; the missing synthesised input alone makes this permission
    // count as missing.
    EXPECT_TRUE(actions->requestOnce(Permission::accessibility));
    EXPECT_TRUE(actions->requestOnce(Permission::inputMonitoring));
    EXPECT_FALSE(actions->requestOnce(Permission::accessibility));
    EXPECT_FALSE(actions->requestOnce(Permission::inputMonitoring));
    // Being asked here is only the return value. As the bus is on, the user sees no question and
    // nothing is enabled.
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(permissions.enableCalls, 0);
    actions->forgetAsked();
    // After forgetting, the same missing permission can be asked for again, without new handlers.
    EXPECT_TRUE(actions->requestOnce(Permission::inputMonitoring));
}

// The microphone is needed in each row, accessibility only when text goes into the focused field,
// and input monitoring only for a hold shortcut. A missing permission that the settings don't need
// must not open the window.
TEST_F(ShellActionsTest, SettingsOpenOnceWhenANeededPermissionIsMissing) {
    struct Case {
        const char* name;
        bool insertIntoFocusedField;
        ShortcutKind shortcut;
        bool microphone, accessibility, inputMonitoring;
        bool opens;
        std::vector<std::string> calls;
        // The expected names as the log joins them, separated by a comma and a space; empty when
        // nothing needed is missing.
        std::string missing;
    };
    // In the third row accessibility and input monitoring are both missing, yet a combination
    // without insertion needs neither, so only "published" follows. The last row uses a hold
    // shortcut, so input monitoring joins the microphone in the list. Only the fourth row asks a
    // question, as a missing microphone is reported but not asked for.
    const std::vector<Case> cases = {
        {"nothing missing", true, ShortcutKind::holdCtrlOpt, true, true, true, false, {"published"}, ""},
        {"microphone missing, combination",
         false,
         ShortcutKind::combo,
         false,
         true,
         true,
         true,
         {"published", "settings"},
         "Microphone"},
        {"accessibility missing but not needed",
         false,
         ShortcutKind::combo,
         true,
         false,
         false,
         false,
         {"published"},
         ""},
        {"accessibility missing and needed",
         true,
         ShortcutKind::combo,
         true,
         false,
         true,
         true,
         {"published", "confirm", "settings"},
         "Accessibility bus"},
        {"input monitoring missing for a hold shortcut",
         false,
         ShortcutKind::holdCtrlOpt,
         false,
         true,
         false,
         true,
         {"published", "settings"},
         "Microphone, Global shortcut keys"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Puts the row back to a first launch. With the flag left over from an earlier row, the
        // call would return before publishing anything.
        ASSERT_TRUE(standardDefaults.remove(ShellActions::openedSettingsKey));
        // The handlers are shared by all rows, so a permission asked about in one row would
        // otherwise not be asked about in a later one.
        actions->forgetAsked();
        store->updateSettings([&](AppSettings& s) {
            s.insertIntoFocusedField = c.insertIntoFocusedField;
            s.shortcut = c.shortcut;
        });
        permissions.microphone = c.microphone;
        permissions.accessibility = c.accessibility;
        permissions.inputMonitoring = c.inputMonitoring;
        // Declining keeps accessibility missing after the question, so the fourth row still goes
        // on to open the settings.
        agree = false;
        calls.clear();
        actions->openSettingsOnceIfSomethingIsMissing();
        // The order matters: grants are refreshed first, then the missing permission is asked
        // about, and the window opens last.
        EXPECT_EQ(calls, c.calls);
        // The flag is written only when the window was opened. An absent key counts as not opened.
        EXPECT_EQ(standardDefaults.boolean(ShellActions::openedSettingsKey).value_or(false), c.opens);
        if (c.opens) {
            ASSERT_FALSE(log.empty());
            EXPECT_EQ(log.front(), "permissions missing: " + c.missing);
        } else {
            EXPECT_TRUE(log.empty());
        }
        log.clear();
        // Once opened, never again; otherwise the next launch checks again.
        calls.clear();
        actions->openSettingsOnceIfSomethingIsMissing();
        // With the flag set the call does nothing, not even a refresh. Without it the permissions
        // are refreshed and checked again, which is what lets a later launch still open the
        // window.
        EXPECT_EQ(calls, c.opens ? std::vector<std::string>{} : std::vector<std::string>{"published"});
    }
}

// The switch acts on the login item right away. The final log check also shows that the two
// successful changes logged nothing, since the refusal is the only line.
TEST_F(ShellActionsTest, StartAtSignInFollowsTheSwitchAndReportsFailures) {
    store->actions.setStartAtLogin(true);
    EXPECT_EQ(loginItem.current, LoginItemStatus::enabled);
    store->actions.setStartAtLogin(false);
    EXPECT_EQ(loginItem.current, LoginItemStatus::notRegistered);
    loginItem.failRegister = true;
    store->actions.setStartAtLogin(true);
    EXPECT_EQ(log, (std::vector<std::string>{"start at sign-in: refused by the session"}));
}

TEST_F(ShellActionsTest, LaunchReconcilesStartAtSignIn) {
    constexpr auto Reconciled = ShellActions::LoginItemAtLaunch::reconciled;
    constexpr auto LeftAlone = ShellActions::LoginItemAtLaunch::leftAlone;
    // status is what the session reports before the call; log, settingAfter and registers are the
    // expected results.
    struct Case {
        const char* name;
        ShellActions::LoginItemAtLaunch atLaunch;
        bool setting;
        LoginItemStatus status;
        bool failRegister;
        std::vector<std::string> log;
        bool settingAfter;
        int registers;
    };
    // The number in a log line is the status value: 0 not registered, 1 enabled, 2 needs approval,
    // 3 not found. In "missing" the setting is on but the status is 0, so one registration follows
    // and the status becomes 1. "needs approval" turns the setting off without trying to register.
    // A failed registration leaves the setting on, so a later launch can try again.
    const std::vector<Case> cases = {
        {"off", Reconciled, false, LoginItemStatus::notRegistered, false, {}, false, 0},
        {"test run", LeftAlone, true, LoginItemStatus::notRegistered, false, {}, true, 0},
        {"enabled", Reconciled, true, LoginItemStatus::enabled, false, {"start at sign-in: status 1"}, true, 0},
        {"needs approval",
         Reconciled,
         true,
         LoginItemStatus::requiresApproval,
         false,
         {"start at sign-in: status 2"},
         false,
         0},
        {"missing",
         Reconciled,
         true,
         LoginItemStatus::notRegistered,
         false,
         {"start at sign-in: status 0", "start at sign-in: registered, status 1"},
         true,
         1},
        {"not found, register fails",
         Reconciled,
         true,
         LoginItemStatus::notFound,
         true,
         {"start at sign-in: status 3", "start at sign-in: register failed"},
         true,
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Whether launch touches the login item is fixed when the handlers are built, so each row
        // needs new ones.
        make(c.atLaunch);
        store->updateSettings([&](AppSettings& s) { s.startAtLogin = c.setting; });
        // Replaced after the settings change, so the count of registrations covers only what the
        // reconciling call does.
        loginItem = FakeLoginItem{};
        loginItem.current = c.status;
        loginItem.failRegister = c.failRegister;
        log.clear();
        actions->reconcileStartAtLogin();
        EXPECT_EQ(log, c.log);
        // Checks the stored setting itself, because one outcome, a pending approval, has to switch
        // it off for the user.
        EXPECT_EQ(store->settings().startAtLogin, c.settingAfter);
        EXPECT_EQ(loginItem.registerCalls, c.registers);
    }
}

// Recording a new combination pauses the hot key; the shell asks shortcutPaused() before registering one.
TEST_F(ShellActionsTest, PausingTheShortcutUnregistersItUntilThePauseEnds) {
    // Uses the settings window's own model, so the pause takes the same path as a real recording.
    // Its timer drops the work, so nothing but stopRecording() ends the pause here.
    SettingsModel settings(*store, [](std::chrono::milliseconds, std::function<void()>) {});
    settings.startRecording();
    EXPECT_TRUE(actions->shortcutPaused());
    EXPECT_EQ(calls, (std::vector<std::string>{"unregister"}));
    settings.stopRecording();
    EXPECT_FALSE(actions->shortcutPaused());
    // No combination was recorded, yet the hot key is set up again; ending the pause is enough.
    EXPECT_EQ(calls, (std::vector<std::string>{"unregister", "setUpHotkeys"}));
}

TEST_F(ShellActionsTest, DeletingAllRecordingsLogsTheCount) {
    struct Case {
        const char* name;
        std::size_t count;
        bool throws;
        const char* line;
    };
    // In the second row the count is also 3, but the deletion throws before returning it, so the
    // log reports 0.
    for (const Case& c :
         {Case{"three", 3, false, "deleted 3 recordings"}, Case{"store fails", 3, true, "deleted 0 recordings"}}) {
        SCOPED_TRACE(c.name);
        log.clear();
        // Both values are read when the deletion runs, which is after the action returns, so they
        // must stay unchanged until the wait is over.
        deletedCount = c.count;
        deletionThrows = c.throws;
        store->actions.deleteAllRecordings();
        EXPECT_TRUE(waitForLog(c.line));
        // The full comparison makes sure that a failure adds no second line.
        EXPECT_EQ(log, (std::vector<std::string>{c.line}));
    }
}

// Confirming a stricter storage option clears the log and deletes the recordings; the deletion runs with the
// new option already in the settings, so the running take is given the new retention.
TEST_F(ShellActionsTest, ConfirmingAStricterStorageOptionDeletesUnderTheNewOption) {
    // Going from text and audio to nothing is a stricter choice, which is what makes the pick wait
    // for a confirmation instead of taking effect.
    store->updateSettings([](AppSettings& s) { s.storage = StorageOption::keepTextAndAudio; });
    deletedCount = 2;
    store->pickStorage(StorageOption::keepNothing);
    // Stops here if nothing is pending, since the confirmation below would then have nothing to
    // confirm.
    ASSERT_TRUE(store->pendingStorage().has_value());
    store->confirmStorage();
    EXPECT_TRUE(waitForLog("deleted 2 recordings"));
    // This value was copied inside the deletion. Had the setting been changed only afterwards, it
    // would still be keepTextAndAudio, even though the next check would pass.
    EXPECT_EQ(storageSeenByDeletion, StorageOption::keepNothing);
    EXPECT_EQ(store->settings().storage, StorageOption::keepNothing);
}

TEST_F(ShellActionsTest, AGoneShellDropsTheDeletionsOutcome) {
    deletedCount = 1;
    store->actions.deleteAllRecordings();
    // The callbacks are cleared before the handlers are destroyed, so the store is left with none
    // that lead to a destroyed object.
    store->actions = AppActions{};
    actions.reset();
    // The deletion runs one turn after the action; its outcome would be logged in the same turn.
    ASSERT_TRUE(
        MainThreadRunner::pumpUntil([&] { return storageSeenByDeletion.has_value(); }, std::chrono::seconds(5)));
    // Lets the remaining turns run, so that a line logged late would be in the list before it is
    // checked.
    ASSERT_TRUE(runner.settle());
    EXPECT_TRUE(log.empty());
}

// The switch in the settings window writes and removes the session's autostart entry.
TEST_F(ShellActionsTest, TheAutostartEntryAppearsAndDisappearsWithTheSetting) {
    // The process id keeps runs side by side apart. The folder is removed and not created again
    // here, so the login item has to make it when it writes the entry.
    const auto folder = std::filesystem::temp_directory_path() / ("veska-autostart-" + std::to_string(::getpid())) /
                        "autostart";
    std::filesystem::remove_all(folder.parent_path());
    // The path has a space in it on purpose: the Exec line below must put it in quotes, or the
    // session would read it as a program and an argument.
    XdgAutostartLoginItem autostart(folder, "/opt/Veska Dictation/bin/veska");
    ShellActions::Hooks hooks;
    hooks.log = [this](const std::string& line) { log.push_back(line); };
    // Wiring a second set of handlers to the same store replaces the fixture's callbacks, so the
    // switch now reaches the real login item. These handlers are local while the store lives on,
    // so no action may be called after the body ends.
    ShellActions real(*store, permissions, autostart, standardDefaults, clipboard, runner.executor(),
                      ShellActions::LoginItemAtLaunch::reconciled, std::move(hooks));
    real.wire();
    SettingsModel settings(*store, [](std::chrono::milliseconds, std::function<void()>) {});
    const auto entry = folder / "veska.desktop";

    settings.setStartAtLogin(true);
    // Stops before reading, as the checks on the text need an existing entry.
    ASSERT_TRUE(std::filesystem::exists(entry));
    std::ifstream in(entry);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("Exec=\"/opt/Veska Dictation/bin/veska\"\n"), std::string::npos) << text.str();
    EXPECT_EQ(autostart.status(), LoginItemStatus::enabled);
    // Nothing but the entry is left in the folder (the temporary file was renamed into place).
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 1);

    settings.setStartAtLogin(false);
    EXPECT_FALSE(std::filesystem::exists(entry));
    // The status follows the entry on disk: removing it is enough to be reported as not
    // registered.
    EXPECT_EQ(autostart.status(), LoginItemStatus::notRegistered);
    EXPECT_TRUE(log.empty());
    std::filesystem::remove_all(folder.parent_path());
}

// Only the exact value "1" counts; an unset, empty or different value means no private desktop.
bool inDesktopSession() {
    const char* flag = std::getenv("VESKA_DESKTOP_SESSION");
    return flag != nullptr && std::string(flag) == "1";
}

// Returns the answer as gdbus prints it, for example "(<true>,)". If the tool cannot start or
// fails, the output is empty, which equals neither expected answer, so the comparison fails
// instead of passing by accident.
std::string a11yIsEnabled() {
    QProcess gdbus;
    gdbus.start("gdbus", {"call", "--session", "--dest", "org.a11y.Bus", "--object-path", "/org/a11y/bus", "--method",
                          "org.freedesktop.DBus.Properties.Get", "org.a11y.Status", "IsEnabled"});
    gdbus.waitForFinished(5000);
    return QString::fromUtf8(gdbus.readAllStandardOutput()).trimmed().toStdString();
}

// The value goes in angle brackets because the D-Bus Set method takes a variant. The outcome is
// not reported, so the caller has to read the property back.
void setA11yIsEnabled(bool on) {
    QProcess gdbus;
    gdbus.start("gdbus",
                {"call", "--session", "--dest", "org.a11y.Bus", "--object-path", "/org/a11y/bus", "--method",
                 "org.freedesktop.DBus.Properties.Set", "org.a11y.Status", "IsEnabled", on ? "<true>" : "<false>"});
    gdbus.waitForFinished(5000);
}

// The suite's cases that need the private desktop's own buses; only they run on one.
class ShellActionsDesktopTest : public ShellActionsTest {};

// On the private desktop's own buses: the accessibility row turns the session's accessibility bus on after the
// user agrees, and the store shows the grant.
TEST_F(ShellActionsDesktopTest, TheAccessibilityRowTurnsTheSessionsBusOnAndTheGrantIsPublished) {
    if (!inDesktopSession()) {
        GTEST_SKIP() << "needs the private test desktop (scripts/desktop-session.sh)";
    }
    SessionPermissionAccess session(SessionPermissionAccess::Display::x11, [] { return true; });
    ShellActions::Hooks hooks;
    // Only this hook is set. With no grantsPublished hook, the list later holds just "confirm",
    // unlike in the cases on the fakes.
    hooks.confirmAccessibility = [this] {
        calls.push_back("confirm");
        return true;
    };
    ShellActions real(*store, session, loginItem, standardDefaults, clipboard, runner.executor(),
                      ShellActions::LoginItemAtLaunch::reconciled, std::move(hooks));
    real.wire();
    // The bus may already be on in this session, so it is turned off and read back first;
    // otherwise the switch could seem to work without doing anything.
    setA11yIsEnabled(false);
    ASSERT_EQ(a11yIsEnabled(), "(<false>,)");
    store->actions.refreshPermissions();
    EXPECT_FALSE(store->granted().at(Permission::accessibility));

    store->actions.openPermission(Permission::accessibility);
    EXPECT_EQ(calls, (std::vector<std::string>{"confirm"}));
    EXPECT_EQ(a11yIsEnabled(), "(<true>,)");
    // There is no refresh in between: opening the row has to publish the new grant by itself.
    EXPECT_TRUE(store->granted().at(Permission::accessibility));
    EXPECT_TRUE(store->granted().at(Permission::inputMonitoring));
    EXPECT_TRUE(session.syntheticInputAvailable());
}

TEST(SessionPermissionAccessTest, WaylandHasNeitherSynthesisedInputNorInputMonitoring) {
    // The display kind decides about synthesised input and input monitoring, while the
    // microphone's answer comes from the function passed in. Both are false here and both true for
    // X11 below.
    SessionPermissionAccess wayland(SessionPermissionAccess::Display::wayland, [] { return false; });
    EXPECT_FALSE(wayland.syntheticInputAvailable());
    EXPECT_FALSE(wayland.inputMonitoringAvailable());
    EXPECT_FALSE(wayland.microphoneAnswers());
    SessionPermissionAccess x11(SessionPermissionAccess::Display::x11, [] { return true; });
    EXPECT_TRUE(x11.syntheticInputAvailable());
    EXPECT_TRUE(x11.inputMonitoringAvailable());
    EXPECT_TRUE(x11.microphoneAnswers());
}

// Without a reachable accessibility bus nothing is asked of the session bus: its "enabled" would grant nothing.
TEST(SessionPermissionAccessTest, AMissingAccessibilityBusIsNeverGrantedAndSaysWhy) {
    using Bus = SessionPermissionAccess::AccessibilityBus;
    SessionPermissionAccess missing(
        SessionPermissionAccess::Display::x11, [] { return true; }, Bus::missing);
    EXPECT_FALSE(missing.accessibilityEnabled());
    // The attempt comes back as an error value, with the same text that the permission's row shows
    // as its reason.
    const auto turnedOn = missing.enableAccessibility();
    ASSERT_FALSE(turnedOn);
    EXPECT_EQ(turnedOn.error(), "No accessibility bus on this desktop");
    EXPECT_EQ(missing.whyUngrantable(Permission::accessibility), "No accessibility bus on this desktop");
    // The missing bus blocks accessibility alone; the other two permissions get no reason, so
    // their rows stay as usual.
    EXPECT_EQ(missing.whyUngrantable(Permission::microphone), std::nullopt);
    EXPECT_EQ(missing.whyUngrantable(Permission::inputMonitoring), std::nullopt);
    // Synthesised input depends on the display and not on the bus, so it remains available on X11.
    EXPECT_TRUE(missing.syntheticInputAvailable());
    SessionPermissionAccess reachable(
        SessionPermissionAccess::Display::x11, [] { return true; }, Bus::reachable);
    // Goes through the full list of permissions, so one added there later is checked as well.
    for (const Permission permission : Permissions::allCases) {
        EXPECT_EQ(reachable.whyUngrantable(permission), std::nullopt);
    }
}

}  // namespace
}  // namespace veska
