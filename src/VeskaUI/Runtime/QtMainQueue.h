#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <utility>

class QEvent;
class QObject;

namespace veska {

// The work queue behind QtMainExecutor: a mutex-guarded FIFO filled from any thread and drained on the GUI
// thread. One plain QEvent is posted per batch: the batch runs when Qt delivers it, work added meanwhile goes
// into the next batch behind a new event, so Qt's own events interleave fairly and order is kept. All hand-off
// of data happens under this queue's mutex, which keeps it ThreadSanitizer-clean with an uninstrumented Qt.
class QtMainQueue {
public:
    class Work {
    public:
        template <typename Function>
        explicit Work(Function&& function)
            : impl_(std::make_unique<Impl<std::decay_t<Function>>>(std::forward<Function>(function))) {}
        void operator()() { impl_->run(); }

    private:
        struct Base {
            virtual ~Base() = default;
            virtual void run() = 0;
        };
        template <typename Function>
        struct Impl final : Base {
            explicit Impl(Function&& f) : function(std::move(f)) {}
            explicit Impl(const Function& f) : function(f) {}
            void run() override { function(); }
            Function function;
        };
        std::unique_ptr<Base> impl_;
    };

    // `poster` lives in the GUI thread and hands the queue's events to drainBatch().
    QtMainQueue(QObject* poster, int eventType) : poster_(poster), eventType_(eventType) {}

    // Any thread. Returns false, dropping the work, once the queue was detached.
    bool push(Work work);
    // GUI thread: whether the poster's event is one of this queue's. The event was made under the lock by the
    // thread that posted it, and its type is read under the lock as well: that is the hand-off ThreadSanitizer
    // can see, since Qt's own queue is not instrumented.
    bool isBatchEvent(const QEvent& event);
    // GUI thread: runs the batch that was queued when the event was posted.
    void drainBatch();
    // GUI thread, before the poster goes: later work is dropped.
    void detach();

private:
    std::mutex mutex_;
    std::deque<Work> pending_;
    bool eventPosted_ = false;
    QObject* poster_;
    int eventType_;
};

}  // namespace veska
