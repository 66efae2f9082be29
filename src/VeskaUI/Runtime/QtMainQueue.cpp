#include "VeskaUI/Runtime/QtMainQueue.h"

#include <QCoreApplication>
#include <QEvent>

namespace veska {

bool QtMainQueue::push(Work work) {
    std::lock_guard lock(mutex_);
    if (poster_ == nullptr) {
        return false;
    }
    pending_.push_back(std::move(work));
    if (!eventPosted_) {
        eventPosted_ = true;
        // Posted under the lock so detach() cannot pull the poster away in between; postEvent only enqueues.
        QCoreApplication::postEvent(poster_, new QEvent(static_cast<QEvent::Type>(eventType_)));
    }
    return true;
}

bool QtMainQueue::isBatchEvent(const QEvent& event) {
    std::lock_guard lock(mutex_);
    // Qualified on purpose: the event's own type() is meant.
    return static_cast<int>(event.QEvent::type()) == eventType_;
}

void QtMainQueue::drainBatch() {
    std::deque<Work> batch;
    {
        std::lock_guard lock(mutex_);
        batch.swap(pending_);
        eventPosted_ = false;
    }
    for (auto& work : batch) {
        work();
    }
}

void QtMainQueue::detach() {
    std::deque<Work> dropped;
    std::lock_guard lock(mutex_);
    poster_ = nullptr;
    dropped.swap(pending_);
}

}  // namespace veska
