#include "VeskaInput/FinalInsert/P2FinalInsert.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <unistd.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "TestSupport/DesktopSession.h"
#include "TestSupport/FieldsApp.h"
#include "TestSupport/MainThreadRunner.h"
#include "VeskaCore/Support/Unicode.h"
#include "VeskaCore/Transport/SystemVeskaClock.h"
#include "VeskaLinux/Accessibility/AtspiAccessibility.h"
#include "VeskaLinux/Clipboard/QtClipboardStore.h"
#include "VeskaLinux/Input/X11PasteKeystroke.h"
#include "VeskaLinux/Workspace/X11FrontmostApplicationProbe.h"

namespace veska {
namespace {

using testing::FieldsApp;
using testing::MainThreadRunner;

// Accents, CJK and an emoji outside the basic plane.
const std::string kFinal = "Caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x8E\x89 ok";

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
        chrome = std::make_unique<ChromeAccessibility>(
            ChromeAccessibility::Dependencies{accessibility, *frontmost, clock, static_cast<std::int32_t>(getpid()), {}});
        para = std::make_unique<ParaPicker>(clock);
    }

    // Waits until the accessibility bus shows the focus in process `pid`.
    bool focusReaches(std::int32_t pid) {
        bool reached = false;
        runner.run([&]() -> Awaitable<void> {
            for (int attempt = 0; attempt < 100 && !reached; ++attempt) {
                if (attempt > 0) {
                    co_await MainThreadRunner::pause(std::chrono::milliseconds(100));
                }
                const FocusSnapshot snapshot = co_await accessibility.snapshot();
                reached = snapshot.pid == pid && snapshot.role.has_value();
            }
        });
        return reached;
    }

    // One take's end: the take started with `takeStartPid` in front and no paragraph text is awaited.
    P2FinalInsert::Result finish(const std::string& text, std::optional<std::int32_t> takeStartPid) {
        para->takeStarted();
        para->final(false);
        P2FinalInsert run(*chrome, *inserter, *para, *frontmost, [this](const std::string& line) { log.push_back(line); });
        P2FinalInsert::Result result;
        const bool finished = runner.run([&]() -> Awaitable<void> {
            result = co_await run.run(text, {}, TakeOrigin::shortcut, takeStartPid, [] { return true; });
        });
        EXPECT_TRUE(finished);
        return result;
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

    const P2FinalInsert::Result result = finish(kFinal, pid);
    ASSERT_TRUE(result.outcome.has_value());
    EXPECT_EQ(*result.outcome, InsertOutcome::ax(AXInsertVerdict::verified));
    EXPECT_EQ(app.text(), "x" + kFinal);
    const std::string u16 = std::to_string(unicode::utf16Length(kFinal));
    const bool textArea = std::string(GetParam().field) == "edit" || std::string(GetParam().field) == "view";
    EXPECT_EQ(log, (std::vector<std::string>{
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

class FinalInsertPasswordTest : public FinalInsertDesktopTest, public ::testing::WithParamInterface<FieldCase> {};

// A password field routes to the bubble with nothing typed.
TEST_P(FinalInsertPasswordTest, PasswordFieldKeepsTheTextInTheBubble) {
    FieldsApp app(GetParam().toolkit, "password", "secret");
    const auto pid = app.waitReady();
    ASSERT_TRUE(pid.has_value());
    ASSERT_TRUE(focusReaches(*pid));

    const P2FinalInsert::Result result = finish(kFinal, pid);
    EXPECT_EQ(result.route, FinalRoute::bubble);
    EXPECT_EQ(result.blind, FinalRouting::BlindPaste::secure);
    EXPECT_FALSE(result.outcome.has_value());
    EXPECT_EQ(app.text(), "secret");
    EXPECT_EQ(log, (std::vector<std::string>{
                       "final \xE2\x86\x92 bubble (editable=true secure=true sameApp=true blind=secure)"}));
}

INSTANTIATE_TEST_SUITE_P(Toolkits, FinalInsertPasswordTest,
                         ::testing::Values(FieldCase{"Qt", FieldsApp::Toolkit::qt, "password"},
                                           FieldCase{"Gtk", FieldsApp::Toolkit::gtk, "password"}),
                         [](const ::testing::TestParamInfo<FieldCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace veska
