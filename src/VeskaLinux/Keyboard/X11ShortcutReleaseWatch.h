#pragma once

#include <memory>
#include <optional>
#include <string>

#include "VeskaCore/Support/Result.h"
#include "VeskaInput/Platform/ShortcutKeys.h"

namespace veska {

// The wait for the shortcut's keys to be let go, on an X11 desktop (a final waits for it before it reads the focus):
// the key's X keycode (through the shared key-code table) and the keycodes of the modifiers' keysyms (Control_L/R;
// Alt_L/R and Meta_L/R; Super_L/R; Shift_L/R) as the keyboard mapping has them when watch() is called, read against the
// server's key state (XQueryKeymap). The grab of the registered combination ends with its key's release, so "none down"
// also means "not grabbed". Releases are heard through XInput2 raw key events (an X11KeyTap on a second connection,
// opened on the first whenReleased()): a thread of its own, started then, sleeps on that connection and on a wake-up
// descriptor, and while a handler waits it reads the key state after every key event, so the handler comes as soon as
// the last watched key is up. Holds a connection of its own; Xlib stays out of this header. Main thread only, but for
// the handlers, which are called on the listening thread.
class X11ShortcutReleaseWatch final : public ShortcutKeys {
public:
    // Error: no X11 display (`displayName` null means $DISPLAY).
    static Result<std::unique_ptr<X11ShortcutReleaseWatch>, std::string> open(const char* displayName = nullptr);
    // The session's form: this one on $DISPLAY, or the unavailable form carrying why it could not be opened.
    static std::unique_ptr<ShortcutKeys> forSession();
    ~X11ShortcutReleaseWatch() override;
    X11ShortcutReleaseWatch(const X11ShortcutReleaseWatch&) = delete;
    X11ShortcutReleaseWatch& operator=(const X11ShortcutReleaseWatch&) = delete;

    void watch(std::optional<HotkeyCode> key, HotkeyModifiers modifiers) override;
    void clear() override;
    bool down() override;
    bool whenReleased(std::function<void()> handler) override;

private:
    struct Connection;
    struct Releases;
    explicit X11ShortcutReleaseWatch(std::unique_ptr<Connection> connection);

    std::unique_ptr<Connection> connection_;
    std::unique_ptr<Releases> releases_;
};

}  // namespace veska
