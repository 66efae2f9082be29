#include "VeskaLinux/Accessibility/AtspiAccessibility.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include <asio/awaitable.hpp>

#include "TestSupport/DesktopSession.h"
#include "TestSupport/FieldsApp.h"
#include "TestSupport/MainThreadRunner.h"
#include "VeskaCore/Support/Unicode.h"
#include "VeskaInput/Insertion/AXInsertVerdict.h"

namespace veska {
namespace {

using testkit::FieldsApp;
using testkit::MainThreadRunner;

struct FocusCase {
    const char* name;
    FieldsApp::Toolkit toolkit;
    const char* field;
    std::optional<std::string> role;
    std::optional<std::string> subrole;
    bool settable;
};

class AtspiFocusTest : public ::testing::TestWithParam<FocusCase> {};

// The focused field of a real application, read through the accessibility bus: its mapped role and subrole,
// whether its text can be set, and its process.
TEST_P(AtspiFocusTest, SnapshotOfTheFocusedField) {
    VESKA_REQUIRE_DESKTOP_SESSION();
    const FocusCase& c = GetParam();
    FieldsApp app(c.toolkit, c.field, "abc");
    const auto pid = app.waitReady();
    ASSERT_TRUE(pid.has_value()) << "the target application did not start";

    MainThreadRunner runner;
    AtspiAccessibility accessibility;
    ASSERT_TRUE(accessibility.connected());
    FocusSnapshot snapshot;
    WebTreeFacts tree;
    ASSERT_TRUE(runner.run([&]() -> Awaitable<void> {
        // The bus may show the new window's focus a moment after the toolkit reported it (until then the
        // application itself answers).
        for (int attempt = 0; attempt < 40 && !(snapshot.pid == pid && snapshot.role != "AXApplication"); ++attempt) {
            if (attempt > 0) {
                co_await testkit::MainThreadRunner::pause(std::chrono::milliseconds(50));
            }
            snapshot = co_await accessibility.snapshot();
        }
        tree = co_await accessibility.webTree();
    }));
    EXPECT_EQ(snapshot.role, c.role);
    EXPECT_EQ(snapshot.subrole, c.subrole);
    EXPECT_EQ(snapshot.selectedTextSettable, c.settable);
    EXPECT_FALSE(snapshot.secureInputEnabled);
    EXPECT_EQ(snapshot.pid, pid);
    EXPECT_EQ(tree.role, c.role);
    EXPECT_FALSE(tree.isAppElement);
    EXPECT_FALSE(tree.inWebArea);
}

INSTANTIATE_TEST_SUITE_P(
    Toolkits, AtspiFocusTest,
    ::testing::Values(
        FocusCase{"GtkEntry", FieldsApp::Toolkit::gtk, "entry", "AXTextField", std::nullopt, true},
        FocusCase{"GtkPassword", FieldsApp::Toolkit::gtk, "password", "AXTextField", "AXSecureTextField", true},
        FocusCase{"GtkTextView", FieldsApp::Toolkit::gtk, "view", "AXTextArea", std::nullopt, true},
        FocusCase{"QtLineEdit", FieldsApp::Toolkit::qt, "line", "AXTextField", std::nullopt, true},
        FocusCase{"QtPassword", FieldsApp::Toolkit::qt, "password", "AXTextField", "AXSecureTextField", true},
        FocusCase{"QtTextEdit", FieldsApp::Toolkit::qt, "edit", "AXTextArea", std::nullopt, true}),
    [](const ::testing::TestParamInfo<FocusCase>& info) { return std::string(info.param.name); });

// The layer keeps the focus it found and the window it saw active, so a read after a final costs a
// confirmation: what it keeps must give way when another application's window takes the focus, and again when
// that window goes and the first one is active once more.
TEST(AtspiFocusCacheTest, FocusFollowsTheActiveApplicationAcrossWindows) {
    VESKA_REQUIRE_DESKTOP_SESSION();
    MainThreadRunner runner;
    AtspiAccessibility accessibility;
    ASSERT_TRUE(accessibility.connected());
    const auto focusedPid = [&](std::optional<std::int32_t> wanted) {
        std::optional<std::int32_t> seen;
        EXPECT_TRUE(runner.run([&]() -> Awaitable<void> {
            for (int attempt = 0; attempt < 60 && seen != wanted; ++attempt) {
                if (attempt > 0) {
                    co_await testkit::MainThreadRunner::pause(std::chrono::milliseconds(50));
                }
                const FocusSnapshot snapshot = co_await accessibility.snapshot();
                seen = snapshot.role == "AXTextField" ? snapshot.pid : std::nullopt;
            }
        }));
        return seen;
    };
    FieldsApp first(FieldsApp::Toolkit::gtk, "entry", "first");
    const auto firstPid = first.waitReady();
    ASSERT_TRUE(firstPid.has_value());
    EXPECT_EQ(focusedPid(firstPid), firstPid);
    std::optional<std::int32_t> secondPid;
    {
        FieldsApp second(FieldsApp::Toolkit::qt, "line", "second");
        secondPid = second.waitReady();
        ASSERT_TRUE(secondPid.has_value());
        EXPECT_EQ(focusedPid(secondPid), secondPid);
        // The element handed to the insertion is the second application's field, not the one kept before.
        std::optional<std::int32_t> elementPid;
        ASSERT_TRUE(runner.run([&]() -> Awaitable<void> {
            const auto element = co_await accessibility.focusedElement();
            if (element) {
                elementPid = co_await accessibility.processId(*element);
            }
        }));
        EXPECT_EQ(elementPid, secondPid);
    }
    // The second window is gone; the window manager gives the first one the focus back.
    EXPECT_EQ(focusedPid(firstPid), firstPid);
}

struct SetCase {
    const char* name;
    FieldsApp::Toolkit toolkit;
    const char* field;
};

class AtspiSetTextTest : public ::testing::TestWithParam<SetCase> {};

// Text set at the caret lands whole, accents, CJK and an emoji outside the basic plane included, and the probes
// around the set, counted in UTF-16 units, verify it.
TEST_P(AtspiSetTextTest, SetTextLandsAndProbesVerifyIt) {
    VESKA_REQUIRE_DESKTOP_SESSION();
    const SetCase& c = GetParam();
    FieldsApp app(c.toolkit, c.field, "ab\xF0\x9F\x98\x80");  // "ab😀": the caret sits after 4 UTF-16 units
    ASSERT_TRUE(app.waitReady().has_value());
    const std::string inserted = "Caf\xC3\xA9 \xE4\xB8\x96\xE7\x95\x8C \xF0\x9F\x8E\x89";  // "Café 世界 🎉"
    const auto n = static_cast<std::int64_t>(unicode::utf16Length(inserted));

    MainThreadRunner runner;
    AtspiAccessibility accessibility;
    AXTextProbe before;
    AXTextProbe after;
    std::int32_t error = -100;
    std::optional<std::string> readBack;
    ASSERT_TRUE(runner.run([&]() -> Awaitable<void> {
        FocusSnapshot snapshot;
        for (int attempt = 0; attempt < 40 && !snapshot.selectedTextSettable; ++attempt) {
            if (attempt > 0) {
                co_await testkit::MainThreadRunner::pause(std::chrono::milliseconds(50));
            }
            snapshot = co_await accessibility.snapshot();
        }
        const std::optional<AccessibleElementRef> element = co_await accessibility.focusedElement();
        if (!element) {
            co_return;
        }
        before = co_await accessibility.probe(*element);
        error = co_await accessibility.setSelectedText(*element, inserted);
        after = co_await accessibility.probe(*element);
        readBack = co_await accessibility.focusedText();
    }));
    EXPECT_EQ(error, AccessibilityError::success);
    EXPECT_EQ(before, (AXTextProbe{4, 0, 4}));
    EXPECT_EQ(after, (AXTextProbe{4 + n, 0, 4 + n}));
    EXPECT_EQ(AXInsertJudge::judge(before, after, n, false), AXInsertVerdict::verified);
    const std::string expected = "ab\xF0\x9F\x98\x80" + inserted;
    EXPECT_EQ(readBack, expected);
    EXPECT_EQ(app.text(), expected);
}

INSTANTIATE_TEST_SUITE_P(Toolkits, AtspiSetTextTest,
                         ::testing::Values(SetCase{"GtkEntry", FieldsApp::Toolkit::gtk, "entry"},
                                           SetCase{"GtkTextView", FieldsApp::Toolkit::gtk, "view"},
                                           SetCase{"QtLineEdit", FieldsApp::Toolkit::qt, "line"},
                                           SetCase{"QtTextEdit", FieldsApp::Toolkit::qt, "edit"}),
                         [](const ::testing::TestParamInfo<SetCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace veska
