#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "TestSupport/DesktopSession.h"
#include "VeskaCore/Platform/Unavailable.h"
#include "VeskaLinux/Panel/X11PanelWindowSystem.h"
#include "VeskaLinux/Workspace/X11FrontmostApplicationProbe.h"

namespace veska {
namespace {

// Points $DISPLAY somewhere for one test and puts it back afterwards.
class SessionFormsDisplay {
public:
    explicit SessionFormsDisplay(const char* display) {
        if (const char* saved = std::getenv("DISPLAY")) {
            saved_ = saved;
        }
        setenv("DISPLAY", display, 1);
    }
    ~SessionFormsDisplay() {
        if (saved_) {
            setenv("DISPLAY", saved_->c_str(), 1);
        } else {
            unsetenv("DISPLAY");
        }
    }
    SessionFormsDisplay(const SessionFormsDisplay&) = delete;
    SessionFormsDisplay& operator=(const SessionFormsDisplay&) = delete;

private:
    std::optional<std::string> saved_;
};

// The shell keeps whatever the session factories give and learns from the form alone why a service is missing:
// without an X display both give their unavailable form carrying the display's failure, and those forms answer
// as the desktop without the service (nothing in front, opaque windows, nothing to inspect).
TEST(SessionFormsTest, WithoutAnXDisplayTheFactoriesGiveTheUnavailableFormsWithTheReason) {
    SessionFormsDisplay display(":4242");

    auto frontmost = X11FrontmostApplicationProbe::forSession();
    const auto frontmostWhy = unavailableReason(*frontmost);
    ASSERT_TRUE(frontmostWhy.has_value());
    EXPECT_NE(frontmostWhy->find("no X11 display at :4242"), std::string::npos) << *frontmostWhy;
    EXPECT_EQ(frontmost->frontmostApplication(), std::nullopt);

    auto panels = X11PanelWindowSystem::forSession();
    const auto panelsWhy = unavailableReason(*panels);
    ASSERT_TRUE(panelsWhy.has_value());
    EXPECT_NE(panelsWhy->find("no X11 display at :4242"), std::string::npos) << *panelsWhy;
    EXPECT_FALSE(panels->translucentWindows());
    EXPECT_EQ(panels->inspect(1), std::nullopt);
}

TEST(SessionFormsTest, OnTheDesktopTheFactoriesGiveTheWorkingAdapters) {
    VESKA_REQUIRE_DESKTOP_SESSION();
    EXPECT_EQ(unavailableReason(*X11FrontmostApplicationProbe::forSession()), std::nullopt);
    EXPECT_EQ(unavailableReason(*X11PanelWindowSystem::forSession()), std::nullopt);
}

}  // namespace
}  // namespace veska
