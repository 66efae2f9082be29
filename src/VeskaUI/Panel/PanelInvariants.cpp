/*
 * Turns the facts gathered about a panel into messages through independent checks in a fixed
 * order, so one panel can report several at once. Facts from the window system can only add
 * messages; when they are absent, the toolkit's flags and the content facts decide alone.
 */
#include "VeskaUI/Panel/PanelInvariants.h"

namespace veska {

std::vector<std::string> PanelInvariants::violations(const PanelFacts& facts) {
    std::vector<std::string> messages;
    const PanelWindowFacts* window = facts.window ? &*facts.window : nullptr;
    // The flag and the window system's view must agree; if both break the rule, the message still
    // appears once.
    if (!facts.doesNotAcceptFocus || (window != nullptr && window->inputHint)) {
        messages.emplace_back("window accepts the keyboard focus");
    }
    if (!facts.frameless) {
        messages.emplace_back("window is decorated, not frameless");
    }
    if (!facts.staysOnTop || (window != nullptr && !window->above)) {
        messages.emplace_back("window does not stay on top");
    }
    if (window != nullptr && !(window->sticky && window->skipTaskbar && window->skipPager)) {
        messages.emplace_back("window lacks sticky/skipTaskbar/skipPager");
    }
    if (window != nullptr && window->transient) {
        messages.emplace_back("window is transient for another window");
    }
    if (window != nullptr && window->takeFocus) {
        messages.emplace_back("window offers WM_TAKE_FOCUS");
    }
    if (!facts.toolWindow) {
        messages.emplace_back("window is not a tool window");
    }
    if (window != nullptr && !window->utilityType) {
        messages.emplace_back("window type is not utility");
    }
    // FloatingPanel::facts() leaves both false without a root object, so an empty panel is
    // reported here too.
    if (!facts.hasContent || !facts.contentTakesFirstClick) {
        messages.emplace_back("content view refuses the first mouse");
    }
    return messages;
}

}  // namespace veska
