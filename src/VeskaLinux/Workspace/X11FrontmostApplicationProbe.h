#pragma once

#include <memory>
#include <optional>
#include <string>

#include "VeskaCore/Support/Result.h"
#include "VeskaInput/Platform/FrontmostApplicationProbe.h"

namespace veska {

// The frontmost application on an X11 desktop: the window manager's active window (_NET_ACTIVE_WINDOW), or,
// with no window manager, the input focus walked up to the nearest window that names its process; then its
// _NET_WM_PID, WM_CLASS and /proc/<pid>/exe. Holds a connection of its own. An answer found through the active
// window is kept until the root window reports a change of that property, so asking again costs no round trip;
// one found through the focus is read afresh each time. Main thread only.
class X11FrontmostApplicationProbe final : public FrontmostApplicationProbe {
public:
    // Error: no X11 display (`displayName` null means $DISPLAY).
    static Result<std::unique_ptr<X11FrontmostApplicationProbe>, std::string> open(const char* displayName = nullptr);
    // The session's form: this one on $DISPLAY, or the unavailable form carrying why it could not be opened.
    static std::unique_ptr<FrontmostApplicationProbe> forSession();
    ~X11FrontmostApplicationProbe() override;

    std::optional<FrontmostApplication> frontmostApplication() override;

private:
    struct Connection;
    explicit X11FrontmostApplicationProbe(std::unique_ptr<Connection> connection);

    std::unique_ptr<Connection> connection_;
};

}  // namespace veska
