#include <gtest/gtest.h>

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <asio/awaitable.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>

#include "TestSupport/DesktopSession.h"
#include "TestSupport/FieldsApp.h"
#include "TestSupport/MainThreadRunner.h"
#include "VeskaCore/Support/Unicode.h"
#include "VeskaCore/Transport/SystemVeskaClock.h"
#include "VeskaInput/FinalInsert/FieldInsertion.h"
#include "VeskaInput/FinalInsert/FinalInsertionRun.h"
#include "VeskaLinux/Accessibility/AtspiAccessibility.h"
#include "VeskaLinux/Accessibility/AtspiExecutor.h"
#include "VeskaLinux/Clipboard/QtClipboardStore.h"
#include "VeskaLinux/Input/X11PasteKeystroke.h"
#include "VeskaLinux/Workspace/X11FrontmostApplicationProbe.h"

namespace veska {
namespace {

using testkit::FieldsApp;
using testkit::MainThreadRunner;

// Accents, CJK and an emoji outside the basic plane.
const std::string kFinal = "Caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x8E\x89 ok";

// The paragraph wait's duration is wall time (a millisecond shows up on a loaded machine), so the lines are
// compared with it masked; the wait's own rules are tested under virtual time elsewhere.
std::string maskParaWaitTime(const std::string& line) {
    static const std::regex waited("waited=[0-9]+ms");
    return std::regex_replace(line, waited, "waited=Nms");
}
std::vector<std::string> maskParaWaitTime(std::vector<std::string> lines) {
    for (std::string& line : lines) {
        line = maskParaWaitTime(line);
    }
    return lines;
}

// The whole insertion stack of the application over the private desktop: the AT-SPI layer, the XTest keystroke,
// the X11 frontmost application, the Qt clipboard, the real clock.
class FinalInsertDesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        VESKA_REQUIRE_DESKTOP_SESSION();
        auto probe = X11FrontmostApplicationProbe::open();
        ASSERT_TRUE(probe.ok()) << probe.error();
        frontmost = std::move(probe.value());
        auto store = std::make_unique<QtClipboardStore>();
        clipboardStore = store.get();
        inserter = std::make_unique<TextInserter>(TextInserter::Dependencies{
            accessibility, keystroke, *frontmost, clock, runner.executor(), std::move(store),
            [this] { return clipboardStore->transientTextFetched(); },
            [this](const ClipboardRestoreOutcome& outcome) { restores.push_back(outcome); }});
        chrome = std::make_unique<ChromeAccessibility>(ChromeAccessibility::Dependencies{
            accessibility, *frontmost, clock, static_cast<std::int32_t>(getpid()), {}});
        para = std::make_unique<ParaPicker>(clock);
    }

    // Waits until the accessibility bus shows the focus in process `pid` and the window manager has made its
    // window the active one. The two come apart for a moment after a window opens (the toolkit reports its focus
    // as soon as the window has the keyboard; the active window follows when the window manager gets to it), and
    // a paste in that moment is refused as a moved focus, as it should be.
    bool focusReaches(std::int32_t pid) {
        bool reached = false;
        runner.run([&]() -> Awaitable<void> {
            for (int attempt = 0; attempt < 100 && !reached; ++attempt) {
                if (attempt > 0) {
                    co_await MainThreadRunner::pause(std::chrono::milliseconds(100));
                }
                const FocusSnapshot snapshot = co_await accessibility.snapshot();
                // Until the field's focus shows on the bus, the application itself answers.
                const auto front = frontmost->frontmostApplication();
                reached = snapshot.pid == pid && snapshot.role.has_value() && snapshot.role != "AXApplication" &&
                          front && front->pid == pid;
            }
        });
        return reached;
    }

    // One take's end: the take started with `takeStartPid` in front and no paragraph text is awaited.
    FinalInsertionRun::Result finish(const std::string& text, std::optional<std::int32_t> takeStartPid) {
        para->takeStarted();
        para->final(false);
        FinalInsertionRun run(*chrome, *inserter, *para, *frontmost,
                              [this](const std::string& line) { log.push_back(line); });
        FinalInsertionRun::Result result;
        const bool finished = runner.run([&]() -> Awaitable<void> {
            result = co_await run.run(text, {}, TakeOrigin::shortcut, takeStartPid, [] { return true; });
        });
        EXPECT_TRUE(finished);
        return result;
    }

    // One take's end as the application runs it: the whole insertion as one task on the accessibility thread
    // (its timers on an I/O thread of their own, its frontmost probe its own), the clipboard on this one.
    FieldInsertion::Result insertOnAccessibilityThread(const std::string& text,
                                                       std::optional<std::int32_t> takeStartPid) {
        if (!fieldInsertion) {
            timersThread = std::thread([this] { timers.run(); });
            auto probe = X11FrontmostApplicationProbe::open();
            EXPECT_TRUE(probe.ok()) << probe.error();
            fieldFrontmost = std::move(probe.value());
            auto store = std::make_unique<QtClipboardStore>();
            QtClipboardStore* const raw = store.get();
            fieldInsertion = std::make_unique<FieldInsertion>(FieldInsertion::Dependencies{
                accessibility, keystroke, *fieldFrontmost, clock, *para, AtspiExecutor(AtspiThread::instance(), timers),
                runner.executor(), std::move(store), [raw] { return raw->transientTextFetched(); },
                [this](const ClipboardRestoreOutcome& outcome) { restores.push_back(outcome); },
                static_cast<std::int32_t>(getpid())});
        }
        para->takeStarted();
        para->final(false);
        FieldInsertion::Result result;
        const bool finished = runner.run([&]() -> Awaitable<void> {
            FieldInsertion::Request request{text, {}, TakeOrigin::shortcut, takeStartPid, [] { return true; }};
            FieldInsertion::Started started = fieldInsertion->start(std::move(request));
            result = co_await started.result();
        });
        EXPECT_TRUE(finished);
        return result;
    }

    void TearDown() override {
        if (timersThread.joinable()) {
            timersWork.reset();
            timersThread.join();
        }
    }

    std::string frontId() {
        const auto front = frontmost->frontmostApplication();
        return front && !front->applicationId.empty() ? front->applicationId : "?";
    }

    MainThreadRunner runner;
    SystemVeskaClock clock;
    AtspiAccessibility accessibility;
    X11PasteKeystroke keystroke;
    std::unique_ptr<X11FrontmostApplicationProbe> frontmost;
    QtClipboardStore* clipboardStore = nullptr;
    std::unique_ptr<TextInserter> inserter;
    std::unique_ptr<ChromeAccessibility> chrome;
    std::unique_ptr<ParaPicker> para;
    std::vector<std::string> log;
    std::vector<ClipboardRestoreOutcome> restores;
    asio::io_context timers;
    asio::executor_work_guard<asio::io_context::executor_type> timersWork = asio::make_work_guard(timers);
    std::thread timersThread;
    std::unique_ptr<X11FrontmostApplicationProbe> fieldFrontmost;
    std::unique_ptr<FieldInsertion> fieldInsertion;
};

struct FieldCase {
    const char* name;
    FieldsApp::Toolkit toolkit;
    const char* field;
};

class FinalInsertFieldTest : public FinalInsertDesktopTest, public ::testing::WithParamInterface<FieldCase> {};

// The final text lands in a focused Qt or GTK field by the accessibility set, verified, with the exact log lines.
TEST_P(FinalInsertFieldTest, LandsByAccessibilitySetAndIsVerified) {
    FieldsApp app(GetParam().toolkit, GetParam().field, "x");
    const auto pid = app.waitReady();
    ASSERT_TRUE(pid.has_value());
    ASSERT_TRUE(focusReaches(*pid));

    const FinalInsertionRun::Result result = finish(kFinal, pid);
    ASSERT_TRUE(result.outcome.has_value());
    EXPECT_EQ(*result.outcome, InsertOutcome::ax(AXInsertVerdict::verified));
    EXPECT_EQ(app.text(), "x" + kFinal);
    const std::string u16 = std::to_string(unicode::utf16Length(kFinal));
    const bool textArea = std::string(GetParam().field) == "edit" || std::string(GetParam().field) == "view";
    EXPECT_EQ(maskParaWaitTime(log),
              maskParaWaitTime(std::vector<std::string>{
                  "final \xE2\x86\x92 insert (editable=true secure=false sameApp=true blind=not-bubble-route)",
                  std::string("para target=") + (textArea ? "paragraphs" : "flat") +
                      " applied=false waited=0ms (u16=" + u16 + ")",
                  "insert \xE2\x86\x92 ax ax=set:0 (app=" + frontId() + " u16=" + u16 +
                      " unverified=0 pastes=0 focusMoved=0)"}));
}

// The same, with the insertion as the application runs it: one task on the accessibility thread, whose log lines
// the caller hears at the end, the same ones.
TEST_P(FinalInsertFieldTest, LandsFromTheAccessibilityThread) {
    FieldsApp app(GetParam().toolkit, GetParam().field, "x");
    const auto pid = app.waitReady();
    ASSERT_TRUE(pid.has_value());
    ASSERT_TRUE(focusReaches(*pid));

    const FieldInsertion::Result result = insertOnAccessibilityThread(kFinal, pid);
    ASSERT_TRUE(result.insertion.outcome.has_value());
    EXPECT_EQ(*result.insertion.outcome, InsertOutcome::ax(AXInsertVerdict::verified));
    EXPECT_FALSE(result.setUnconfirmed);
    EXPECT_EQ(app.text(), "x" + kFinal);
    const std::string u16 = std::to_string(unicode::utf16Length(kFinal));
    const bool textArea = std::string(GetParam().field) == "edit" || std::string(GetParam().field) == "view";
    EXPECT_EQ(maskParaWaitTime(result.log),
              maskParaWaitTime(std::vector<std::string>{
                  "final \xE2\x86\x92 insert (editable=true secure=false sameApp=true blind=not-bubble-route)",
                  std::string("para target=") + (textArea ? "paragraphs" : "flat") +
                      " applied=false waited=0ms (u16=" + u16 + ")",
                  "insert \xE2\x86\x92 ax ax=set:0 (app=" + frontId() + " u16=" + u16 +
                      " unverified=0 pastes=0 focusMoved=0)"}));
}

INSTANTIATE_TEST_SUITE_P(Toolkits, FinalInsertFieldTest,
                         ::testing::Values(FieldCase{"QtLineEdit", FieldsApp::Toolkit::qt, "line"},
                                           FieldCase{"QtTextEdit", FieldsApp::Toolkit::qt, "edit"},
                                           FieldCase{"GtkEntry", FieldsApp::Toolkit::gtk, "entry"}),
                         [](const ::testing::TestParamInfo<FieldCase>& info) { return std::string(info.param.name); });

// A Qt line edit keeps at most 32,767 units: the rest of a longer final must not count as inserted, nor be
// pasted after what the field kept.
TEST_F(FinalInsertDesktopTest, AFieldThatKeepsLessLeavesTheTextToTheBubble) {
    FieldsApp app(FieldsApp::Toolkit::qt, "line", "");
    const auto pid = app.waitReady();
    ASSERT_TRUE(pid.has_value());
    ASSERT_TRUE(focusReaches(*pid));

    std::string text;
    while (text.size() < 40000) {
        text += "dictated words ";
    }
    text.resize(40000);
    const FinalInsertionRun::Result result = finish(text, pid);
    ASSERT_TRUE(result.outcome.has_value());
    EXPECT_EQ(*result.outcome, InsertOutcome::ax(AXInsertVerdict::keptLess));
    EXPECT_FALSE(result.outcome->inserted());
    const auto kept = app.text();
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(*kept, text.substr(0, 32767));
    ASSERT_EQ(log.size(), 3U);
    EXPECT_EQ(log[2], "insert \xE2\x86\x92 field-kept-less ax=set:0 kept=32767 (app=" + frontId() +
                          " u16=40000 unverified=0 pastes=0 focusMoved=0)");
}

class FinalInsertPasswordTest : public FinalInsertDesktopTest, public ::testing::WithParamInterface<FieldCase> {};

// A password field routes to the bubble with nothing typed.
TEST_P(FinalInsertPasswordTest, PasswordFieldKeepsTheTextInTheBubble) {
    FieldsApp app(GetParam().toolkit, "password", "secret");
    const auto pid = app.waitReady();
    ASSERT_TRUE(pid.has_value());
    ASSERT_TRUE(focusReaches(*pid));

    const FinalInsertionRun::Result result = finish(kFinal, pid);
    EXPECT_EQ(result.route, FinalRoute::bubble);
    EXPECT_EQ(result.blind, FocusRouting::BlindPaste::secure);
    EXPECT_FALSE(result.outcome.has_value());
    EXPECT_EQ(app.text(), "secret");
    EXPECT_EQ(log, (std::vector<std::string>{
                       "final \xE2\x86\x92 bubble (editable=true secure=true sameApp=true blind=secure)"}));
}

INSTANTIATE_TEST_SUITE_P(Toolkits, FinalInsertPasswordTest,
                         ::testing::Values(FieldCase{"Qt", FieldsApp::Toolkit::qt, "password"},
                                           FieldCase{"Gtk", FieldsApp::Toolkit::gtk, "password"}),
                         [](const ::testing::TestParamInfo<FieldCase>& info) { return std::string(info.param.name); });

// Chromium on a local page whose text input has the focus; the page writes the input's value into its title, so
// the test reads what landed without the accessibility bus.
class ChromiumPage {
public:
    explicit ChromiumPage(bool forceAccessibility) {
        const QString page = directory_.filePath("page.html");
        QFile file(page);
        file.open(QIODevice::WriteOnly);
        file.write(R"(<!doctype html><meta charset="utf-8"><title>loading</title>
<input id="field" autofocus>
<script>
const field = document.getElementById('field');
field.addEventListener('input', () => { document.title = 'value:' + field.value; });
window.addEventListener('load', () => { field.focus(); document.title = 'value:'; });
</script>)");
        file.close();
        QStringList arguments{"--no-sandbox",
                              "--disable-gpu",
                              "--no-first-run",
                              "--disable-background-networking",
                              "--disable-component-update",
                              "--disable-sync",
                              "--password-store=basic",
                              "--user-data-dir=" + directory_.filePath("profile"),
                              "file://" + page};
        if (forceAccessibility) {
            arguments << "--force-renderer-accessibility";
        }
        // Chromium joins the accessibility bus only where assistive technologies are switched on, as a desktop
        // with a screen reader or this setting does.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("ACCESSIBILITY_ENABLED", "1");
        process_.setProcessEnvironment(environment);
        process_.setProcessChannelMode(QProcess::MergedChannels);
        process_.setStandardOutputFile(QProcess::nullDevice());
        process_.start("/usr/bin/chromium", arguments);
    }
    ~ChromiumPage() {
        process_.terminate();
        if (!process_.waitForFinished(5000)) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }

    // The active window's title, through xdotool.
    static std::optional<std::string> activeTitle() {
        QProcess xdotool;
        xdotool.start("xdotool", {"getactivewindow", "getwindowname"});
        if (!xdotool.waitForFinished(3000) || xdotool.exitCode() != 0) {
            return std::nullopt;
        }
        QByteArray title = xdotool.readAllStandardOutput();
        if (title.endsWith('\n')) {
            title.chop(1);
        }
        return title.toStdString();
    }

    // The input's value once the page is in front and loaded; none before that.
    static std::optional<std::string> value() {
        const auto title = activeTitle();
        const std::string suffix = " - Chromium";
        if (!title || title->rfind("value:", 0) != 0 || title->size() < 6 + suffix.size() ||
            title->compare(title->size() - suffix.size(), suffix.size(), suffix) != 0) {
            return std::nullopt;
        }
        return title->substr(6, title->size() - 6 - suffix.size());
    }

private:
    QTemporaryDir directory_;
    QProcess process_;
};

class FinalInsertChromiumTest : public FinalInsertDesktopTest {
protected:
    void SetUp() override {
        FinalInsertDesktopTest::SetUp();
        // Without the browser the page never shows, which would read as a minute's wait for nothing.
        if (!IsSkipped() && !HasFatalFailure() && !QFile::exists("/usr/bin/chromium")) {
            FAIL() << "chromium is missing: scripts/setup-debian.sh installs it";
        }
    }
    // Starts the page and waits until it is in front with its input focused; the browser's process id.
    std::optional<std::int32_t> open(ChromiumPage&) {
        if (!MainThreadRunner::pumpUntil([] { return ChromiumPage::value() == std::string(); },
                                         std::chrono::seconds(60))) {
            return std::nullopt;
        }
        const auto front = frontmost->frontmostApplication();
        return front ? front->pid : std::nullopt;
    }
    void holdUsersCopy() { QGuiApplication::clipboard()->setText("the user's copy"); }
    // A paste's checks wait for this first, then read the page: ChromiumPage::value() runs xdotool, which holds
    // this thread, the owner of the pasted text, and on a loaded machine Chromium's bounded wait for the text
    // ran out while it was held. The restore comes only after Chromium fetched the text (or its grace ran out).
    bool usersCopyBack() {
        return MainThreadRunner::pumpUntil(
            [&] { return !restores.empty() && QGuiApplication::clipboard()->text() == "the user's copy"; },
            std::chrono::seconds(10));
    }
};

// With the renderer's tree the input is a text field: the text goes in (a set Chromium cannot confirm falls back
// to a paste), and a paste's clipboard is put back.
TEST_F(FinalInsertChromiumTest, WithTheTreeTheInputGetsTheText) {
    ChromiumPage page(true);
    const auto pid = open(page);
    ASSERT_TRUE(pid.has_value()) << "Chromium did not show the page";
    holdUsersCopy();
    ASSERT_TRUE(focusReaches(*pid));

    const FinalInsertionRun::Result result = finish(kFinal, pid);
    ASSERT_TRUE(result.outcome.has_value());
    EXPECT_TRUE(result.outcome->inserted()) << result.outcome->reason();
    EXPECT_EQ(result.route, FinalRoute::insert);
    if (*result.outcome == InsertOutcome::paste()) {
        EXPECT_TRUE(usersCopyBack());
    }
    EXPECT_TRUE(MainThreadRunner::pumpUntil([] { return ChromiumPage::value() == kFinal; }, std::chrono::seconds(10)))
        << ChromiumPage::value().value_or("(no page)") << "\n"
        << testing::PrintToString(log);
    ASSERT_EQ(log.size(), 3U);
    EXPECT_EQ(log[0], "final \xE2\x86\x92 insert (editable=true secure=false sameApp=true blind=not-bubble-route)");
}

// Without it the focus is unreadable: the blind paste puts the text in, and the clipboard comes back.
TEST_F(FinalInsertChromiumTest, WithoutTheTreeTheBlindPastePutsTheTextIn) {
    ChromiumPage page(false);
    const auto pid = open(page);
    ASSERT_TRUE(pid.has_value()) << "Chromium did not show the page";
    holdUsersCopy();

    const FinalInsertionRun::Result result = finish(kFinal, pid);
    EXPECT_EQ(result.blind, FocusRouting::BlindPaste::paste);
    ASSERT_TRUE(result.outcome.has_value());
    EXPECT_EQ(*result.outcome, InsertOutcome::paste());
    ASSERT_EQ(log.size(), 3U);
    EXPECT_EQ(log[0],
              "final \xE2\x86\x92 paste (unreadable focus) (editable=false secure=false sameApp=true "
              "blind=paste)");
    ASSERT_EQ(chrome->once().attempted.size(), 1U);
    EXPECT_FALSE(chrome->once().attempted.begin()->second.settled);
    const std::string u16 = std::to_string(unicode::utf16Length(kFinal));
    EXPECT_EQ(maskParaWaitTime(log[1]),
              maskParaWaitTime("para target=flat applied=false waited=0ms (u16=" + u16 + ")"));
    EXPECT_EQ(log[2], "insert \xE2\x86\x92 paste ax=skipped (app=" + frontId() + " u16=" + u16 +
                          " unverified=0 pastes=1 focusMoved=0)");
    EXPECT_TRUE(usersCopyBack());
    EXPECT_TRUE(MainThreadRunner::pumpUntil([] { return ChromiumPage::value() == kFinal; }, std::chrono::seconds(10)))
        << ChromiumPage::value().value_or("(no page)");
}

// The blind paste decided on the accessibility thread: its clipboard step runs on this one, the text lands and
// the user's clipboard comes back.
TEST_F(FinalInsertChromiumTest, TheBlindPasteFromTheAccessibilityThreadPutsTheTextIn) {
    ChromiumPage page(false);
    const auto pid = open(page);
    ASSERT_TRUE(pid.has_value()) << "Chromium did not show the page";
    holdUsersCopy();

    const FieldInsertion::Result result = insertOnAccessibilityThread(kFinal, pid);
    EXPECT_EQ(result.insertion.blind, FocusRouting::BlindPaste::paste);
    ASSERT_TRUE(result.insertion.outcome.has_value());
    EXPECT_EQ(*result.insertion.outcome, InsertOutcome::paste());
    ASSERT_FALSE(result.log.empty());
    EXPECT_EQ(result.log.back().rfind("insert \xE2\x86\x92 paste ax=skipped", 0), 0U) << result.log.back();
    EXPECT_TRUE(usersCopyBack());
    EXPECT_TRUE(MainThreadRunner::pumpUntil([] { return ChromiumPage::value() == kFinal; }, std::chrono::seconds(10)))
        << ChromiumPage::value().value_or("(no page)");
}

// The output of a desktop tool, none when it failed.
std::optional<std::string> toolOutput(const QString& program, const QStringList& arguments) {
    QProcess tool;
    tool.start(program, arguments);
    if (!tool.waitForFinished(10000) || tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0) {
        return std::nullopt;
    }
    return tool.readAllStandardOutput().toStdString();
}

// A terminal window whose program reads one line into a file: what the terminal's paste and a typed Return
// put on its input is what the file holds, control characters included.
class LineReadingTerminal {
public:
    explicit LineReadingTerminal(const QString& program) {
        file_ = directory_.filePath("line");
        const QString command = "head -n 1 > '" + file_ + "'";
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // A terminal outside a UTF-8 locale asks for Latin-1 text and loses the rest.
        environment.insert("LC_ALL", "C.UTF-8");
        environment.insert("ACCESSIBILITY_ENABLED", "1");
        process_.setProcessEnvironment(environment);
        process_.setProcessChannelMode(QProcess::MergedChannels);
        process_.setStandardOutputFile(QProcess::nullDevice());
        // xterm takes the command's words, sakura one command line.
        if (program == "xterm") {
            process_.start(program, {"-e", "sh", "-c", command});
        } else {
            process_.start(program, {"-x", "sh -c \"" + command + "\""});
        }
    }
    ~LineReadingTerminal() {
        process_.terminate();
        if (!process_.waitForFinished(5000)) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }
    LineReadingTerminal(const LineReadingTerminal&) = delete;
    LineReadingTerminal& operator=(const LineReadingTerminal&) = delete;

    std::int32_t pid() const { return static_cast<std::int32_t>(process_.processId()); }
    // The line once the program has written it (the file exists as soon as the program starts).
    std::optional<std::string> line() const {
        QFile file(file_);
        if (!file.open(QIODevice::ReadOnly)) {
            return std::nullopt;
        }
        const QByteArray bytes = file.readAll();
        if (!bytes.endsWith('\n')) {
            return std::nullopt;
        }
        return bytes.toStdString();
    }

private:
    QTemporaryDir directory_;
    QString file_;
    QProcess process_;
};

struct TerminalCase {
    const char* name;
    const char* program;
    // The window's class, as the frontmost probe names it.
    const char* windowClass;
    // Whether the terminal shows its focus on the accessibility bus.
    bool accessible;
    // The paste chord it is given.
    const char* keys;
};

class FinalInsertTerminalTest : public FinalInsertDesktopTest, public ::testing::WithParamInterface<TerminalCase> {
protected:
    void SetUp() override {
        FinalInsertDesktopTest::SetUp();
        if (!IsSkipped() && !HasFatalFailure() && !QFile::exists(QString("/usr/bin/") + GetParam().program)) {
            FAIL() << GetParam().program << " is missing: scripts/setup-debian.sh installs it";
        }
    }
    // Waits until the terminal's window is in front (and, for an accessible one, its focus shows on the bus).
    bool inFront(const LineReadingTerminal& terminal) {
        const bool front = MainThreadRunner::pumpUntil(
            [&] {
                const auto application = frontmost->frontmostApplication();
                return application && application->pid == terminal.pid() && application->name == GetParam().windowClass;
            },
            std::chrono::seconds(30));
        return front && (!GetParam().accessible || focusReaches(terminal.pid()));
    }
};

// The final lands exactly once by the terminal's own paste keystroke (a Ctrl+V would put a control character on
// the line, or quote the Return after it), and the user's clipboard and primary selection come back.
TEST_P(FinalInsertTerminalTest, TheTextLandsOnceByTheTerminalsPasteKey) {
    QGuiApplication::clipboard()->setText("the user's copy");
    QGuiApplication::clipboard()->setText("the user's selection", QClipboard::Selection);
    LineReadingTerminal terminal(GetParam().program);
    ASSERT_TRUE(inFront(terminal)) << GetParam().program << " did not come to the front";

    const FieldInsertion::Result result = insertOnAccessibilityThread(kFinal, terminal.pid());
    ASSERT_FALSE(result.log.empty());
    EXPECT_EQ(result.log.front().rfind(std::string("final \xE2\x86\x92 terminal paste (keys=") + GetParam().keys, 0),
              0U)
        << result.log.front();
    // The Return follows the paste only once the terminal has fetched the text (or the wait for that is over).
    MainThreadRunner::pumpUntil([&] { return !restores.empty(); }, std::chrono::seconds(10));
    ASSERT_TRUE(toolOutput("xdotool", {"key", "Return"}).has_value());
    ASSERT_TRUE(MainThreadRunner::pumpUntil([&] { return terminal.line().has_value(); }, std::chrono::seconds(10)));
    const std::string line = terminal.line().value_or("");
    EXPECT_EQ(std::count_if(line.begin(), line.end(), [](char c) { return c != '\n' && c >= 0 && c < 0x20; }), 0)
        << "a control character reached the terminal";
    EXPECT_EQ(line, kFinal + "\n");
    ASSERT_TRUE(result.insertion.outcome.has_value());
    EXPECT_EQ(*result.insertion.outcome, InsertOutcome::paste()) << result.insertion.outcome->reason();
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "the user's copy");
    EXPECT_EQ(QGuiApplication::clipboard()->text(QClipboard::Selection).toStdString(), "the user's selection");
}

INSTANTIATE_TEST_SUITE_P(Terminals, FinalInsertTerminalTest,
                         ::testing::Values(TerminalCase{"XTerm", "xterm", "XTerm", false, "shift+insert"},
                                           TerminalCase{"Sakura", "sakura", "Sakura", true, "ctrl+shift+v"}),
                         [](const ::testing::TestParamInfo<TerminalCase>& info) {
                             return std::string(info.param.name);
                         });

// Layouts with no Latin group: no key of theirs gives `v`, so the paste keystroke needs a key bound for it.
class FinalInsertLayoutTest : public FinalInsertChromiumTest, public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override {
        FinalInsertChromiumTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        const auto query = toolOutput("setxkbmap", {"-query"});
        ASSERT_TRUE(query.has_value()) << "setxkbmap is missing: scripts/setup-debian.sh installs it";
        std::smatch layout;
        ASSERT_TRUE(std::regex_search(*query, layout, std::regex("layout:\\s*(\\S+)")));
        previousLayout_ = layout[1];
        ASSERT_TRUE(toolOutput("setxkbmap", {GetParam()}).has_value());
    }
    void TearDown() override {
        if (!previousLayout_.empty()) {
            toolOutput("setxkbmap", {QString::fromStdString(previousLayout_)});
        }
        FinalInsertChromiumTest::TearDown();
    }

private:
    std::string previousLayout_;
};

// The blind paste lands the text on the layout, and the keyboard mapping afterwards is the one before.
TEST_P(FinalInsertLayoutTest, PasteLandsAndTheMappingIsPutBack) {
    const auto mappingBefore = toolOutput("xmodmap", {"-pke"});
    ASSERT_TRUE(mappingBefore.has_value());
    ASSERT_EQ(mappingBefore->find(" v "), std::string::npos) << "the layout has a Latin v";
    ChromiumPage page(false);
    const auto pid = open(page);
    ASSERT_TRUE(pid.has_value()) << "Chromium did not show the page";
    holdUsersCopy();

    const FinalInsertionRun::Result result = finish(kFinal, pid);
    ASSERT_TRUE(result.outcome.has_value());
    EXPECT_EQ(*result.outcome, InsertOutcome::paste());
    EXPECT_TRUE(usersCopyBack());
    EXPECT_TRUE(MainThreadRunner::pumpUntil([] { return ChromiumPage::value() == kFinal; }, std::chrono::seconds(10)))
        << ChromiumPage::value().value_or("(no page)");
    EXPECT_EQ(toolOutput("xmodmap", {"-pke"}), mappingBefore);
}

// GTK and Qt read a Ctrl shortcut from the symbols of any group, not the key's position: a paste (as into a field
// that cannot be set) lands in their fields too.
TEST_P(FinalInsertLayoutTest, ToolkitFieldsTakeThePaste) {
    const auto mappingBefore = toolOutput("xmodmap", {"-pke"});
    ASSERT_TRUE(mappingBefore.has_value());
    const std::pair<FieldsApp::Toolkit, const char*> fields[] = {{FieldsApp::Toolkit::gtk, "entry"},
                                                                 {FieldsApp::Toolkit::qt, "line"}};
    for (const auto& [toolkit, name] : fields) {
        FieldsApp app(toolkit, name, "x");
        const auto pid = app.waitReady();
        ASSERT_TRUE(pid.has_value()) << name;
        ASSERT_TRUE(focusReaches(*pid)) << name;
        restores.clear();
        std::optional<InsertOutcome> outcome;
        runner.run([&]() -> Awaitable<void> { outcome = co_await inserter->insert(kFinal, true, false); });
        EXPECT_EQ(outcome, InsertOutcome::paste()) << name;
        // The field is asked for its text only after the restore, which follows its fetch of the pasted text: a Qt
        // field fetches the clipboard synchronously and would wait on this process while it waits for the answer.
        EXPECT_TRUE(MainThreadRunner::pumpUntil([&] { return !restores.empty(); }, std::chrono::seconds(10))) << name;
        EXPECT_TRUE(MainThreadRunner::pumpUntil([&] { return app.text() == "x" + kFinal; }, std::chrono::seconds(10)))
            << name << ": " << app.text().value_or("(no answer)");
        EXPECT_EQ(toolOutput("xmodmap", {"-pke"}), mappingBefore) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(NonLatin, FinalInsertLayoutTest, ::testing::Values("ru", "gr", "ara"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
}  // namespace veska
