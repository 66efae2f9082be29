#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace veska::testkit {

// Presses and releases keys through XTest on a connection of its own, as a test tool or assistive software
// would; each call returns once the server has taken the event. Keys are named by keysym ("Control_L", "space",
// "a"). Xlib stays out of this header.
class X11TestKeyboard {
public:
    X11TestKeyboard();
    ~X11TestKeyboard();
    X11TestKeyboard(const X11TestKeyboard&) = delete;
    X11TestKeyboard& operator=(const X11TestKeyboard&) = delete;

    std::uint32_t keycode(const std::string& keysym) const;
    void press(const std::string& keysym);
    void release(const std::string& keysym);
    // Grabs keysym + Control + Alt on the root window as another application would; false when refused.
    bool grabWithControlAlt(const std::string& keysym);
    void ungrabAll();

    void tap(const std::string& keysym) {
        press(keysym);
        release(keysym);
    }

private:
    struct Connection;
    std::unique_ptr<Connection> connection_;
};

}  // namespace veska::testing
