#include "VeskaNet/Io/EventLoopThread.h"

#include <pthread.h>

#include "VeskaNet/Io/LoopReaper.h"

namespace veska {

EventLoopThread::EventLoopThread()
    : context_(std::make_unique<asio::io_context>(1)),
      work_(asio::make_work_guard(*context_)),
      thread_([context = context_.get()] {
          // Named, so a per-thread reading of the process (top -H, /proc/<pid>/task) tells its loops apart.
          pthread_setname_np(pthread_self(), "veska-net");
          context->run();
      }) {}

EventLoopThread::~EventLoopThread() {
    work_.reset();
    context_->stop();
    LoopReaper::retire(std::move(context_), std::move(thread_));
}

}  // namespace veska
