#pragma once

#include <cstdint>
#include <functional>

namespace veska {

// The one-shot timer behind the model's tick: armed for a moment of the model's clock, it calls onTimeout once
// when that moment has come (at the next turn when it already has). The program's form is a Qt timer
// (QtTickTimer); a test's may follow a virtual clock, so the tick moves only when the test moves time.
//
// Thread: the main executor (the Qt GUI thread) only, onTimeout included. Ownership: the model owns its timer;
// whatever onTimeout holds must outlive it, and no call comes after the timer is destroyed or stopped.
class TickTimer {
public:
    virtual ~TickTimer() = default;

    // Arms the timer for `dueNs` of the model's clock; one already armed is replaced.
    virtual void start(std::uint64_t dueNs) = 0;
    virtual void stop() = 0;
    // Armed and not yet fired.
    virtual bool active() const = 0;

    std::function<void()> onTimeout;
};

}  // namespace veska
