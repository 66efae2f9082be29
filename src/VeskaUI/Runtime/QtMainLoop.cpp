#include "VeskaUI/Runtime/QtMainLoop.h"

#include <QEvent>
#include <QObject>

namespace veska {

// Receives the queue's batch events in the GUI thread. Plain QEvents of a registered type are posted (no
// subclass), so nothing of ours is written in one thread and freed by Qt in another.
class QtMainPoster final : public QObject {
public:
    QtMainPoster() = default;
    void attach(QtMainQueue* queue) { queue_ = queue; }

    bool event(QEvent* event) override {
        if (queue_->isBatchEvent(*event)) {
            queue_->drainBatch();
            return true;
        }
        return QObject::event(event);
    }

private:
    QtMainQueue* queue_ = nullptr;
};

QtMainLoop::QtMainLoop(asio::io_context& ioContext) : context_(&ioContext) {
    const int eventType = QEvent::registerEventType();
    poster_ = std::make_unique<QtMainPoster>();
    queue_ = std::make_shared<QtMainQueue>(poster_.get(), eventType);
    poster_->attach(queue_.get());
}

QtMainLoop::~QtMainLoop() { queue_->detach(); }

}  // namespace veska
