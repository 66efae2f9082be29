#include "VeskaLinux/Panel/X11PanelWindowSystem.h"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "TestSupport/DesktopSession.h"

namespace veska {
namespace x11_panel_window_system_test {

struct DisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};

bool within(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// The window manager sets WM_STATE once it manages a window; until then it may still be deciding where a newly
// mapped window goes and whether it takes the focus.
bool managed(Display* display, Window window) {
    const Atom wmState = XInternAtom(display, "WM_STATE", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    const int status = XGetWindowProperty(display, window, wmState, 0, 2, False, AnyPropertyType, &type, &format,
                                          &count, &after, &data);
    if (data) {
        XFree(data);
    }
    return status == Success && type != None && count > 0;
}

// What the root's _NET_ACTIVE_WINDOW names, read directly; None when unset.
Window claimedActive(Display* display) {
    const Atom activeAtom = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    const int status = XGetWindowProperty(display, DefaultRootWindow(display), activeAtom, 0, 1, False, XA_WINDOW,
                                          &type, &format, &count, &after, &data);
    Window claimed = None;
    if (status == Success && data != nullptr && count > 0 && format == 32) {
        claimed = static_cast<Window>(*reinterpret_cast<unsigned long*>(data));
    }
    if (data) {
        XFree(data);
    }
    return claimed;
}

Window inputFocus(Display* display) {
    Window window = None;
    int revert = 0;
    XGetInputFocus(display, &window, &revert);
    return window;
}

// Two ordinary top-level windows of another client; the first gets the keyboard focus through the window
// manager, then the root's active-window claim is pointed at the second, as a stale claim would.
TEST(X11PanelWindowSystemTest, TheActiveWindowIsTheOneHoldingTheFocusNotAStaleClaim) {
    VESKA_REQUIRE_DESKTOP_SESSION();
    std::unique_ptr<Display, DisplayCloser> owner(XOpenDisplay(nullptr));
    ASSERT_NE(owner, nullptr);
    Display* display = owner.get();
    const Window root = DefaultRootWindow(display);
    const Window focused = XCreateSimpleWindow(display, root, 10, 10, 200, 100, 0, 0, 0);
    const Window other = XCreateSimpleWindow(display, root, 300, 10, 200, 100, 0, 0, 0);
    const Window child = XCreateSimpleWindow(display, focused, 5, 5, 50, 50, 0, 0, 0);
    XMapWindow(display, child);
    XMapWindow(display, focused);
    XMapWindow(display, other);
    XSync(display, False);
    // Asking for the activation before both are managed races the window manager's own focusing of new windows.
    ASSERT_TRUE(within([&] { return managed(display, focused) && managed(display, other); }));
    auto windowSystem = X11PanelWindowSystem::open();
    ASSERT_NE(windowSystem, nullptr);
    const Atom activeAtom = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);

    // Asked of the window manager the standard way; it gives the focus and claims the window active.
    XEvent request{};
    request.xclient.type = ClientMessage;
    request.xclient.window = focused;
    request.xclient.message_type = activeAtom;
    request.xclient.format = 32;
    request.xclient.data.l[0] = 2;  // a pager: the window manager does as asked
    request.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &request);
    XSync(display, False);
    ASSERT_TRUE(within([&] { return inputFocus(display) == focused; })) << "focus " << inputFocus(display);
    // The window manager gives the focus first and publishes its claim only once it has read the focus event
    // back (openbox does), so the two are seen apart for a moment. Until the claim is there, the answer is the
    // focus holder by design: the steps below would then test an unpublished claim instead of a stale one.
    ASSERT_TRUE(within([&] { return claimedActive(display) == focused; }))
        << "claimed " << claimedActive(display) << ", wanted " << focused;
    EXPECT_EQ(windowSystem->activeWindow(), focused);

    // The focus moves to a window inside it: still the same active window.
    XSetInputFocus(display, child, RevertToParent, CurrentTime);
    XSync(display, False);
    ASSERT_EQ(inputFocus(display), child);
    EXPECT_EQ(windowSystem->activeWindow(), focused);

    // A claim for a window without the focus is not believed; the focus holder is reported instead.
    const unsigned long claimed = other;
    XChangeProperty(display, root, activeAtom, XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&claimed), 1);
    XSync(display, False);
    EXPECT_EQ(windowSystem->activeWindow(), child);

    XDestroyWindow(display, other);
    XDestroyWindow(display, focused);
    XSync(display, False);
}

}  // namespace x11_panel_window_system_test
}  // namespace veska
