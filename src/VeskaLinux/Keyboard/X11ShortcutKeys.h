#pragma once

#include <memory>
#include <optional>
#include <string>

#include "VeskaCore/Support/Result.h"
#include "VeskaInput/Platform/ShortcutKeys.h"

namespace veska {

// The shortcut's keys on an X11 desktop: the key's X keycode (through the shared key-code table) and the
// keycodes of the modifiers' keysyms (Control_L/R; Alt_L/R and Meta_L/R; Super_L/R; Shift_L/R) as the
// keyboard mapping has them when watch() is called, read against the server's key state (XQueryKeymap). The
// grab of the registered combination ends with its key's release, so "none down" also means "not grabbed".
// Holds a connection of its own; Xlib stays out of this header. Main thread only.
class X11ShortcutKeys final : public ShortcutKeys {
public:
    // Error: no X11 display (`displayName` null means $DISPLAY).
    static Result<std::unique_ptr<X11ShortcutKeys>, std::string> open(const char* displayName = nullptr);
    // The session's form: this one on $DISPLAY, or the unavailable form carrying why it could not be opened.
    static std::unique_ptr<ShortcutKeys> forSession();
    ~X11ShortcutKeys() override;
    X11ShortcutKeys(const X11ShortcutKeys&) = delete;
    X11ShortcutKeys& operator=(const X11ShortcutKeys&) = delete;

    void watch(std::optional<HotkeyCode> key, HotkeyModifiers modifiers) override;
    void clear() override;
    bool down() override;

private:
    struct Connection;
    explicit X11ShortcutKeys(std::unique_ptr<Connection> connection);

    std::unique_ptr<Connection> connection_;
};

}  // namespace veska
