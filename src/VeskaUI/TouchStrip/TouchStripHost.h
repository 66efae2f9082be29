#pragma once

#include <optional>
#include <string>

#include "VeskaCore/Platform/Unavailable.h"
#include "VeskaUI/MicPanel/MicLook.h"

namespace veska {

// The platform's touch strip (a row of touch buttons above the keyboard, with a system-wide area at its end)
// and the one button the application places there. Forms: a fake for tests and UnavailableTouchStrip where no
// such hardware exists (every Linux desktop). GUI thread; the calls report nothing back, as the system's own
// do not.
class TouchStripHost {
public:
    virtual ~TouchStripHost() = default;

    // Whether the system lets an application place an item in its area.
    virtual bool available() = 0;
    // The system's item list: add or remove the item with this identifier.
    virtual void addItem(const std::string& identifier) = 0;
    virtual void removeItem(const std::string& identifier) = 0;
    // Whether the item shows in the system-wide area.
    virtual void setPresence(const std::string& identifier, bool present) = 0;

    // The button: its bezel and glyph colours (none: the system's defaults) and its accessibility label.
    virtual void setColors(const MicButtonColors& colors) = 0;
    virtual std::optional<std::string> accessibilityLabel() = 0;
    virtual void setAccessibilityLabel(const std::string& label) = 0;
};

// Where there is no touch strip: not available; the button's own state is kept so it reads back as written.
class UnavailableTouchStrip final : public TouchStripHost, public Unavailable {
public:
    using Unavailable::Unavailable;

    bool available() override { return false; }
    void addItem(const std::string&) override {}
    void removeItem(const std::string&) override {}
    void setPresence(const std::string&, bool) override {}
    void setColors(const MicButtonColors&) override {}
    std::optional<std::string> accessibilityLabel() override { return label_; }
    void setAccessibilityLabel(const std::string& label) override { label_ = label; }

private:
    std::optional<std::string> label_;
};

}  // namespace veska
