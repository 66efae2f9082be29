#pragma once

#include <functional>

namespace veska {

// Tells when the computer has woken from sleep, so that state fetched before the sleep can be refreshed.
//
// Thread: GUI thread; the handler runs there, once per wake. Set once; the notifier owns the handler and stops
// calling it when destroyed. A desktop without such reports (no system bus, no login manager) never calls it.
class WakeNotifier {
public:
    virtual ~WakeNotifier() = default;
    virtual void start(std::function<void()> onWake) = 0;
};

// The form for a desktop that reports no wakes.
class NoWakeNotifier final : public WakeNotifier {
public:
    void start(std::function<void()>) override {}
};

}  // namespace veska
