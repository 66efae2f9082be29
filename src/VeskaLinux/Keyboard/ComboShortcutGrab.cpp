/*
 * Turns a hot key into a passive X11 grab and forwards its press and release edges. Registration
 * opens the X connection on first use and hooks its descriptor to a Qt notifier; later
 * registrations reuse both. Edges are read on the notifier's signal and once straight after a grab
 * attempt, and each is posted to the executor instead of being delivered inside the read. Once the
 * connection is lost, both objects are dropped.
 */
#include "VeskaLinux/Keyboard/ComboShortcutGrab.h"

#include <QSocketNotifier>

#include <asio/post.hpp>

#include "VeskaInput/Hotkey/KeyCodeTable.h"

namespace veska {

ComboShortcutGrab::ComboShortcutGrab(asio::any_io_executor mainExecutor, EdgeHandler onEdge, std::string displayName)
    : mainExecutor_(std::move(mainExecutor)), onEdge_(std::move(onEdge)), displayName_(std::move(displayName)) {}

ComboShortcutGrab::~ComboShortcutGrab() {
    // The notifier goes first because it watches a descriptor that belongs to the grab's
    // connection.
    notifier_.reset();
    grab_.reset();
}

Result<Ok, std::string> ComboShortcutGrab::registerCombination(HotkeyCode key, HotkeyModifiers modifiers) {
    // The old combination is released before the new key is looked up, so a failed registration
    // leaves none active.
    unregister();
    const auto keycode = KeyCodeTable::xKeycode(key);
    if (!keycode) {
        return fail("no key on this keyboard has the key code " + std::to_string(key.rawValue));
    }
    if (!grab_) {
        auto opened = X11PassiveKeyGrab::open(displayName_.empty() ? nullptr : displayName_.c_str());
        if (!opened) {
            return fail(opened.error());
        }
        grab_ = std::move(opened.value());
        notifier_ = std::make_unique<QSocketNotifier>(grab_->fileDescriptor(), QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { readEdges(); });
    }
    // Fn has no X modifier bit, so a combination with Fn is grabbed as the same one without it.
    auto grabbed = grab_->grab(*keycode, modifiers - HotkeyModifiers::fn);
    // Replies read while grabbing may have queued events the notifier cannot see.
    readEdges();
    return grabbed;
}

void ComboShortcutGrab::unregister() {
    if (grab_) {
        grab_->ungrab();
    }
}

void ComboShortcutGrab::readEdges() {
    if (!grab_) {
        return;
    }
    for (auto edges = grab_->readPending(); !edges.empty(); edges = grab_->readPending()) {
        for (const auto& timed : edges) {
            if (onEdge_) {
                // The task carries its own copies of the handler and the edge, so it does not
                // touch this object when it runs later.
                asio::post(mainExecutor_, [handler = onEdge_, timed] {
                    handler(timed.edge == X11PassiveKeyGrab::Edge::pressed ? Edge::pressed : Edge::released,
                            timed.atMs);
                });
            }
        }
    }
    if (grab_->lost()) {
        // Inside the notifier's own signal: let Qt delete it afterwards. The next registration reconnects.
        notifier_->setEnabled(false);
        notifier_.release()->deleteLater();
        grab_.reset();
    }
}

}  // namespace veska
