#pragma once

#include <QTimer>

#include <cstdint>

#include "VeskaApp/Coordinator/TickTimer.h"

namespace veska {

class VeskaClock;

// The program's tick timer: a precise single-shot QTimer, because a coarse one may time out early, find the shown
// second unchanged and wake the thread twice for it. The due time is turned into a wait on the clock it was
// given, rounded up to the timer's milliseconds: never before the due time.
//
// Thread: the Qt GUI thread. Ownership: the clock is borrowed and must outlive the timer.
class QtTickTimer final : public TickTimer {
public:
    explicit QtTickTimer(VeskaClock& clock);
    QtTickTimer(const QtTickTimer&) = delete;
    QtTickTimer& operator=(const QtTickTimer&) = delete;

    void start(std::uint64_t dueNs) override;
    void stop() override { timer_.stop(); }
    bool active() const override { return timer_.isActive(); }

private:
    VeskaClock& clock_;
    QTimer timer_;
};

}  // namespace veska
