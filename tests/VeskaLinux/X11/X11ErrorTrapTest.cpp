#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include "TestSupport/DesktopSession.h"
#include "VeskaLinux/X11/X11Support.h"

namespace veska {
namespace x11_error_trap_test {

// No client made this window, so every request naming it fails with BadWindow.
constexpr Window kMissingWindow = 0x3fffffe;

// How many requests `run` sends: each sync is one more (a round trip), the only way to wait for errors.
template <typename Run>
unsigned long requestsSent(Display* display, Run run) {
    const unsigned long before = XNextRequest(display);
    run();
    return XNextRequest(display) - before;
}

// A trap reports the errors of its own requests, never one left unanswered by code before it, and waits for
// the server once per sync instead of also when it is made and when it ends.
TEST(X11ErrorTrapTest, CatchesOnlyItsOwnErrorsWithOneRoundTrip) {
    VESKA_REQUIRE_DESKTOP_SESSION();
    auto opened = x11::openDisplay();
    ASSERT_TRUE(opened.ok());
    Display* display = opened.value().get();

    struct Step {
        const char* name;
        bool failBefore;
        bool failInside;
        int expected;
    };
    const Step steps[] = {
        {"own failure", false, true, BadWindow},
        {"failure left by earlier code", true, false, 0},
        {"both", true, true, BadWindow},
        {"none", false, false, 0},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        XSync(display, False);
        if (step.failBefore) {
            XMapWindow(display, kMissingWindow);  // unanswered when the trap is made
        }
        int error = -1;
        const unsigned long sent = requestsSent(display, [&] {
            x11::ErrorTrap trap(display);
            if (step.failInside) {
                XUnmapWindow(display, kMissingWindow);
            } else {
                XNoOp(display);
            }
            error = trap.sync();
        });
        EXPECT_EQ(error, step.expected);
        EXPECT_EQ(sent, 2u) << "the request and one sync";
    }
}

// A trap ended without sync() collects its requests' errors itself, so a later trap does not report them.
TEST(X11ErrorTrapTest, ATrapEndedWithoutSyncKeepsItsErrorsFromTheNext) {
    VESKA_REQUIRE_DESKTOP_SESSION();
    auto opened = x11::openDisplay();
    ASSERT_TRUE(opened.ok());
    Display* display = opened.value().get();
    {
        x11::ErrorTrap trap(display);
        XUnmapWindow(display, kMissingWindow);
    }
    x11::ErrorTrap next(display);
    XNoOp(display);
    EXPECT_EQ(next.sync(), 0);
}

}  // namespace x11_error_trap_test
}  // namespace veska
