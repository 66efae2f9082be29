#pragma once

#include <memory>

#include <asio/io_context.hpp>

#include "VeskaUI/Runtime/QtMainExecutor.h"

namespace veska {

class QtMainPoster;

// Owns the bridge between Asio and Qt's event loop. Make it on the GUI thread once QCoreApplication exists,
// and destroy it there before the application object; work submitted afterwards is dropped. `ioContext`
// carries the I/O objects that main-thread coroutines create; some other thread runs it.
class QtMainLoop {
public:
    explicit QtMainLoop(asio::io_context& ioContext);
    ~QtMainLoop();
    QtMainLoop(const QtMainLoop&) = delete;
    QtMainLoop& operator=(const QtMainLoop&) = delete;

    QtMainExecutor executor() const { return QtMainExecutor(queue_, context_); }

private:
    std::unique_ptr<QtMainPoster> poster_;
    std::shared_ptr<QtMainQueue> queue_;
    asio::execution_context* context_;
};

}  // namespace veska
