#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "VeskaInput/Platform/AccessibilityLayer.h"

namespace veska {

// The accessibility layer over AT-SPI. It follows focus changes ("object:state-changed:focused") and the active
// window ("window:activate", "object:state-changed:active") from the moment it is made and, when asked for the
// focus, confirms that the last focused element still has the focused state inside the active window; with no
// such element it searches the tree of the window last seen active, and walks every application's windows on the
// bus only when that window is no longer active or holds no focus. Every call runs on the process's AtspiThread.
// Offsets are converted from AT-SPI's characters to UTF-16 code units here, at the edge.
// X11 has no secure keyboard input state: secureInputEnabled() is false, and password fields are caught by their
// role. There is no run-time switch that makes an application build its tree: requestTree() answers
// AccessibilityError::attributeUnsupported.
//
// Made directly on a desktop without a reachable bus, it touches no libatspi call (which would end the process)
// and answers like the unavailable form; forSession() gives that form instead, with the reason.
//
// Thread: see AccessibilityLayer. Ownership: the focus listener lives as long as this object.
class AtspiAccessibility final : public AccessibilityLayer {
public:
    // The layer of this session, or UnavailableAccessibilityLayer saying why the bus cannot be reached. Blocks
    // for the bus probe on first use (see X11AccessibilityBusProbe). Any thread.
    static std::unique_ptr<AccessibilityLayer> forSession();

    AtspiAccessibility();
    ~AtspiAccessibility() override;

    // Whether the accessibility bus was reached.
    bool connected() const noexcept;

    bool secureInputEnabled() override { return false; }
    Awaitable<std::optional<AccessibleElementRef>> focusedElement() override;
    Awaitable<FocusSnapshot> snapshot() override;
    Awaitable<WebTreeFacts> webTree() override;
    Awaitable<std::optional<std::string>> subrole(AccessibleElementRef element) override;
    Awaitable<std::optional<bool>> isSelectedTextSettable(AccessibleElementRef element) override;
    Awaitable<AXTextProbe> probe(AccessibleElementRef element) override;
    Awaitable<std::int32_t> setSelectedText(AccessibleElementRef element, std::string text) override;
    Awaitable<std::optional<std::int32_t>> processId(AccessibleElementRef element) override;
    Awaitable<std::int32_t> requestTree(std::int32_t pid, std::string attribute) override;
    // In one trip to the accessibility thread.
    Awaitable<AXSetAttempt> setFocusedSelectedText(std::string text, bool set, bool probeAfterError) override;

    // The text of the focused element, read back whole; none without a focused text element. For checks and
    // tests of what landed.
    Awaitable<std::optional<std::string>> focusedText();

    struct Tracker;

private:
    std::shared_ptr<Tracker> tracker_;
};

}  // namespace veska
