#include "VeskaUI/Runtime/QtMainLoop.h"

#include <QEvent>
#include <QObject>

namespace veska {

// Receives the queue's batch events in the GUI thread. Plain QEvents of a registered type are posted (no
// subclass), so nothing of ours is written in one thread and freed by Qt in another.
class QtMainPoster final : public QObject {
public:
    explicit QtMainPoster(int eventType) : eventType_(eventType) {}
    void attach(QtMainQueue* queue) { queue_ = queue; }

    bool event(QEvent* event) override {
        // Qualified on purpose: the event's own type() is meant, not anything of this class.
        if (static_cast<int>(event->QEvent::type()) == eventType_) {
            queue_->drainBatch();
            return true;
        }
        return QObject::event(event);
    }

private:
    int eventType_;
    QtMainQueue* queue_ = nullptr;
};

QtMainLoop::QtMainLoop(asio::io_context& ioContext) : context_(&ioContext) {
    const int eventType = QEvent::registerEventType();
    poster_ = std::make_unique<QtMainPoster>(eventType);
    queue_ = std::make_shared<QtMainQueue>(poster_.get(), eventType);
    poster_->attach(queue_.get());
}

QtMainLoop::~QtMainLoop() { queue_->detach(); }

}  // namespace veska
