#include "VeskaLinux/Workspace/X11FrontmostApplicationProbe.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>

#include "VeskaLinux/X11/X11Support.h"

namespace veska {

struct X11FrontmostApplicationProbe::Connection {
    x11::DisplayHandle display;
    Atom activeWindow = 0;
    Atom wmPid = 0;
    // The last answer found through the window manager's active window, kept until the root window says that
    // property changed. One final's insertion asks several times within milliseconds, and each fresh answer is
    // four round trips to a server that is often busy drawing the bubble just then.
    std::optional<FrontmostApplication> kept;
};

namespace x11_frontmost_detail {

std::string lowerAscii(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string executableOf(std::int32_t pid) {
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    std::string target(4096, '\0');
    const ssize_t length = readlink(link.c_str(), target.data(), target.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= target.size()) {
        return {};
    }
    target.resize(static_cast<std::size_t>(length));
    return target;
}

std::optional<std::int32_t> pidOf(Display* display, Window window, Atom wmPid) {
    auto values = x11::cardinalProperty(display, window, wmPid, XA_CARDINAL);
    if (!values || values->empty() || (*values)[0] == 0 || (*values)[0] > 0x7fffffffUL) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>((*values)[0]);
}

struct ClassHint {
    std::string instance;
    std::string className;
};

std::optional<ClassHint> classOf(Display* display, Window window) {
    XClassHint hint{nullptr, nullptr};
    x11::ErrorTrap trap(display);
    const Status status = XGetClassHint(display, window, &hint);
    const int error = trap.sync();
    std::optional<ClassHint> result;
    if (status != 0 && error == 0) {
        result =
            ClassHint{hint.res_name != nullptr ? hint.res_name : "", hint.res_class != nullptr ? hint.res_class : ""};
    }
    if (hint.res_name != nullptr) {
        XFree(hint.res_name);
    }
    if (hint.res_class != nullptr) {
        XFree(hint.res_class);
    }
    return result;
}

Window parentOf(Display* display, Window window) {
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    x11::ErrorTrap trap(display);
    const Status status = XQueryTree(display, window, &root, &parent, &children, &count);
    const int error = trap.sync();
    if (children != nullptr) {
        XFree(children);
    }
    return status != 0 && error == 0 && parent != root ? parent : 0;
}

}  // namespace x11_frontmost_detail

Result<std::unique_ptr<X11FrontmostApplicationProbe>, std::string> X11FrontmostApplicationProbe::open(
    const char* displayName) {
    auto display = x11::openDisplay(displayName);
    if (!display) {
        return fail(display.error());
    }
    auto connection = std::make_unique<Connection>();
    connection->display = std::move(display.value());
    connection->activeWindow = XInternAtom(connection->display.get(), "_NET_ACTIVE_WINDOW", False);
    connection->wmPid = XInternAtom(connection->display.get(), "_NET_WM_PID", False);
    // This connection's own selection: it tells only this probe when a root window property changes.
    XSelectInput(connection->display.get(), DefaultRootWindow(connection->display.get()), PropertyChangeMask);
    return std::unique_ptr<X11FrontmostApplicationProbe>(new X11FrontmostApplicationProbe(std::move(connection)));
}

std::unique_ptr<FrontmostApplicationProbe> X11FrontmostApplicationProbe::forSession() {
    auto opened = open();
    if (!opened) {
        return std::make_unique<UnavailableFrontmostApplicationProbe>(opened.error());
    }
    return std::move(opened.value());
}

X11FrontmostApplicationProbe::X11FrontmostApplicationProbe(std::unique_ptr<Connection> connection)
    : connection_(std::move(connection)) {}

X11FrontmostApplicationProbe::~X11FrontmostApplicationProbe() = default;

std::optional<FrontmostApplication> X11FrontmostApplicationProbe::frontmostApplication() {
    using namespace x11_frontmost_detail;
    Display* display = connection_->display.get();
    if (x11::connectionLost(display)) {
        connection_->kept.reset();
        return std::nullopt;
    }
    // Reads what the server has already sent, without a round trip: a change of the active window since the
    // kept answer was read drops it.
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == PropertyNotify && event.xproperty.atom == connection_->activeWindow) {
            connection_->kept.reset();
        }
    }
    if (connection_->kept) {
        return connection_->kept;
    }
    Window window = 0;
    bool fromFocus = false;
    const auto active =
        x11::cardinalProperty(display, DefaultRootWindow(display), connection_->activeWindow, XA_WINDOW);
    if (active && !active->empty() && (*active)[0] != 0) {
        window = (*active)[0];
    } else {
        // No window manager (or none that says which window is active): the keyboard focus decides.
        int revert = 0;
        XGetInputFocus(display, &window, &revert);
        if (window == PointerRoot || window == None) {
            return std::nullopt;
        }
        fromFocus = true;
    }

    std::optional<std::int32_t> pid = pidOf(display, window, connection_->wmPid);
    std::optional<ClassHint> hint = classOf(display, window);
    // The focus often sits on a child of the application's top-level window, which alone carries these.
    while (fromFocus && !pid && !hint) {
        window = parentOf(display, window);
        if (window == 0) {
            return std::nullopt;
        }
        pid = pidOf(display, window, connection_->wmPid);
        hint = classOf(display, window);
    }
    if (!pid && !hint) {
        return std::nullopt;
    }
    FrontmostApplication application;
    application.pid = pid;
    if (pid) {
        application.executablePath = executableOf(*pid);
    }
    if (hint) {
        application.applicationId = lowerAscii(hint->instance);
        application.name = hint->className;
    }
    if (application.name.empty() && !application.executablePath.empty()) {
        application.name = application.executablePath.substr(application.executablePath.rfind('/') + 1);
    }
    // The focus has no notice of its own here, and a window that has not named itself fully yet may still do.
    if (!fromFocus && pid && hint) {
        connection_->kept = application;
    }
    return application;
}

}  // namespace veska
