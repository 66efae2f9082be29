#include "VeskaLinux/Accessibility/AtspiAccessibility.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <asio/awaitable.hpp>

#include "TestSupport/DesktopSession.h"
#include "TestSupport/FieldsApp.h"
#include "TestSupport/MainThreadRunner.h"
#include "VeskaTesting/Contracts/AccessibilityLayerContract.h"

namespace veska {
namespace {

using testkit::FieldsApp;
using testkit::MainThreadRunner;

// The layer over the test desktop's bus, with a GTK 3 or a Qt Widgets program as the application whose field
// has the focus.
class AtspiContractSubject final : public testkit::AccessibilityLayerContractSubject {
public:
    explicit AtspiContractSubject(FieldsApp::Toolkit toolkit) : toolkit_(toolkit) {}

    AccessibilityLayer& layer() override { return accessibility_; }

    std::optional<std::int32_t> focusField(testkit::ContractFieldKind kind, const std::string& text) override {
        app_.reset();
        app_ = std::make_unique<FieldsApp>(toolkit_, fieldName(kind), text);
        return app_->waitReady();
    }

    void focusNothing() override { app_.reset(); }

    std::optional<std::string> textInApplication() override { return app_ ? app_->text() : std::nullopt; }

    Awaitable<std::optional<std::string>> textThroughLayer() override {
        std::optional<std::string> text = co_await accessibility_.focusedText();
        co_return text;
    }

    bool run(const std::function<Awaitable<void>()>& body) override { return runner_.run(body); }

    Awaitable<void> pause() override { co_await MainThreadRunner::pause(std::chrono::milliseconds(50)); }

private:
    std::string fieldName(testkit::ContractFieldKind kind) const {
        switch (kind) {
            case testkit::ContractFieldKind::singleLine:
                return toolkit_ == FieldsApp::Toolkit::gtk ? "entry" : "line";
            case testkit::ContractFieldKind::multiLine:
                return toolkit_ == FieldsApp::Toolkit::gtk ? "view" : "edit";
            case testkit::ContractFieldKind::password:
                return "password";
        }
        return "";
    }

    FieldsApp::Toolkit toolkit_;
    MainThreadRunner runner_;
    AtspiAccessibility accessibility_;
    std::unique_ptr<FieldsApp> app_;
};

testkit::AccessibilityLayerContractForm atspiContractForm(const char* name, FieldsApp::Toolkit toolkit) {
    return {name,
            [toolkit]() -> std::unique_ptr<testkit::AccessibilityLayerContractSubject> {
                if (!testkit::inDesktopSession()) {
                    return nullptr;
                }
                auto subject = std::make_unique<AtspiContractSubject>(toolkit);
                EXPECT_TRUE(static_cast<AtspiAccessibility&>(subject->layer()).connected());
                return subject;
            },
            "needs the private test desktop: run it through scripts/desktop-session.sh (VESKA_DESKTOP_SESSION is not "
            "set)"};
}

VESKA_INSTANTIATE_ACCESSIBILITY_LAYER_CONTRACT(Desktop, atspiContractForm("AtspiGtk", FieldsApp::Toolkit::gtk),
                                               atspiContractForm("AtspiQt", FieldsApp::Toolkit::qt));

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

// One layer sets text into one application after another: what it keeps of each application (its process, its
// toolkit, which reads an insertion's length in its own units) must belong to that application alone. The text is
// longer in UTF-8 bytes than in UTF-16 units, so a Qt field given GTK's length, or the reverse, gets a wrong text.
TEST(AtspiFocusCacheTest, EachApplicationGetsItsOwnProcessAndToolkit) {
    VESKA_REQUIRE_DESKTOP_SESSION();
    MainThreadRunner runner;
    AtspiAccessibility accessibility;
    ASSERT_TRUE(accessibility.connected());
    const std::string inserted = " d\xC3\xA9j\xC3\xA0 \xE4\xB8\x96 \xF0\x9F\x8E\x89";  // " déjà 世 🎉"
    const std::pair<FieldsApp::Toolkit, const char*> targets[] = {{FieldsApp::Toolkit::qt, "line"},
                                                                  {FieldsApp::Toolkit::gtk, "entry"},
                                                                  {FieldsApp::Toolkit::qt, "edit"},
                                                                  {FieldsApp::Toolkit::gtk, "view"}};
    for (const auto& [toolkit, field] : targets) {
        FieldsApp app(toolkit, field, "abc");
        const auto pid = app.waitReady();
        ASSERT_TRUE(pid.has_value()) << field;
        FocusSnapshot snapshot;
        AXSetAttempt attempt;
        std::optional<std::int32_t> elementPid;
        ASSERT_TRUE(runner.run([&]() -> Awaitable<void> {
            for (int tries = 0; tries < 60 && !(snapshot.pid == pid && snapshot.selectedTextSettable); ++tries) {
                if (tries > 0) {
                    co_await MainThreadRunner::pause(std::chrono::milliseconds(50));
                }
                snapshot = co_await accessibility.snapshot();
            }
            attempt = co_await accessibility.setFocusedSelectedText(inserted, true, false);
            if (attempt.element) {
                elementPid = co_await accessibility.processId(*attempt.element);
            }
        })) << field;
        EXPECT_EQ(snapshot.pid, pid) << field;
        EXPECT_EQ(elementPid, pid) << field;
        EXPECT_EQ(attempt.error, AccessibilityError::success) << field;
        EXPECT_EQ(app.text(), "abc" + inserted) << field;
    }
}

}  // namespace
}  // namespace veska
