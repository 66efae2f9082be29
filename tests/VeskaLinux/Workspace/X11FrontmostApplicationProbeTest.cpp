#include "VeskaLinux/Workspace/X11FrontmostApplicationProbe.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <thread>

#include "TestSupport/DesktopSession.h"
#include "TestSupport/HelperProcess.h"
#include "TestSupport/X11RootProperty.h"

namespace veska {
namespace {

using testkit::HelperProcess;

std::optional<FrontmostApplication> waitForFrontmost(FrontmostApplicationProbe& probe, pid_t pid) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::optional<FrontmostApplication> seen;
    while (std::chrono::steady_clock::now() < deadline) {
        seen = probe.frontmostApplication();
        if (seen && seen->pid == pid) {
            return seen;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return seen;
}

TEST(X11FrontmostApplicationProbeTest, WithoutADisplayOpeningSaysWhy) {
    auto probe = X11FrontmostApplicationProbe::open(":4242");
    ASSERT_FALSE(probe.ok());
    EXPECT_NE(probe.error().find("no X11 display at :4242"), std::string::npos) << probe.error();
}

TEST(X11FrontmostApplicationProbeTest, NamesTheApplicationOfTheActiveWindow) {
    VESKA_REQUIRE_DESKTOP_SESSION();
    auto opened = X11FrontmostApplicationProbe::open();
    ASSERT_TRUE(opened.ok()) << opened.error();
    auto& probe = *opened.value();
    char python[PATH_MAX];
    ASSERT_NE(realpath("/usr/bin/python3", python), nullptr);

    HelperProcess first({"window", "Veska-Probe-App"});
    ASSERT_TRUE(first.waitForLine("READY"));
    auto seen = waitForFrontmost(probe, first.pid());
    ASSERT_TRUE(seen.has_value());
    EXPECT_EQ(*seen, (FrontmostApplication{first.pid(), "veska-probe-app", "VeskaProbe", python}));

    // A new window takes the focus, and with it the frontmost place.
    HelperProcess second({"window", "veska-second"});
    ASSERT_TRUE(second.waitForLine("READY"));
    seen = waitForFrontmost(probe, second.pid());
    ASSERT_TRUE(seen.has_value());
    EXPECT_EQ(seen->pid, second.pid());
    EXPECT_EQ(seen->applicationId, "veska-second");
}

// The answer is kept between questions, but never past a change of the active window: asked right after the
// window manager has switched windows, without a wait, it names the new one.
TEST(X11FrontmostApplicationProbeTest, AnAnswerAskedRightAfterAnActivationNamesTheNewWindow) {
    VESKA_REQUIRE_DESKTOP_SESSION();
    auto opened = X11FrontmostApplicationProbe::open();
    ASSERT_TRUE(opened.ok()) << opened.error();
    auto& probe = *opened.value();
    HelperProcess first({"window", "veska-switch-one"});
    ASSERT_TRUE(first.waitForLine("READY"));
    ASSERT_TRUE(waitForFrontmost(probe, first.pid()).has_value());
    HelperProcess second({"window", "veska-switch-two"});
    ASSERT_TRUE(second.waitForLine("READY"));
    ASSERT_TRUE(waitForFrontmost(probe, second.pid()).has_value());

    const struct {
        const char* name;
        pid_t pid;
    } rounds[] = {
        {"veska-switch-one", first.pid()}, {"veska-switch-two", second.pid()}, {"veska-switch-one", first.pid()}};
    for (const auto& round : rounds) {
        // --sync returns once the window manager names the window active.
        const std::string activate = std::string("xdotool search --classname '^") + round.name +
                                     "$' windowactivate --sync >/dev/null";
        ASSERT_EQ(std::system(activate.c_str()), 0) << round.name;
        const auto seen = probe.frontmostApplication();
        ASSERT_TRUE(seen.has_value()) << round.name;
        EXPECT_EQ(seen->pid, round.pid) << round.name;
        EXPECT_EQ(seen->applicationId, round.name);
        // Asked again with nothing changed, the kept answer is the same.
        EXPECT_EQ(probe.frontmostApplication(), seen) << round.name;
    }
}

// Without a window manager's word on the active window, the keyboard focus decides, walked up to the window
// that names its process.
TEST(X11FrontmostApplicationProbeTest, WithoutTheActiveWindowPropertyTheFocusDecides) {
    VESKA_REQUIRE_DESKTOP_SESSION();
    auto opened = X11FrontmostApplicationProbe::open();
    ASSERT_TRUE(opened.ok()) << opened.error();
    HelperProcess window({"window", "veska-focus-app"});
    ASSERT_TRUE(window.waitForLine("READY"));
    ASSERT_TRUE(waitForFrontmost(*opened.value(), window.pid()).has_value());

    testkit::deleteRootWindowProperty("_NET_ACTIVE_WINDOW");
    auto seen = opened.value()->frontmostApplication();
    ASSERT_TRUE(seen.has_value());
    EXPECT_EQ(seen->pid, window.pid());
    EXPECT_EQ(seen->applicationId, "veska-focus-app");
}

}  // namespace
}  // namespace veska
