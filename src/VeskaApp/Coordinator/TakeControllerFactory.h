#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include <asio/any_io_executor.hpp>

#include "VeskaCore/Controller/ControllerFailure.h"
#include "VeskaCore/Controller/VeskaTakeController.h"
#include "VeskaCore/Retention/RetentionPolicy.h"
#include "VeskaCore/Support/Url.h"

namespace veska {

class RecordingStore;
class VeskaClock;

// Makes the program's take controllers: each on the I/O executor, with the shared recording store, the
// paragraph request on, and a failure reporter that writes one diagnostic-log line per failure the controller
// handled itself (a recording not saved or not deleted, a start message not written, a send, a close or a
// connection attempt that failed).
//
// Thread: a copyable value; call it from any thread. The controllers it makes report on their strand, so the
// log sink is called on the I/O thread and must be thread-safe and quick. Ownership: the clock, the store and
// whatever the sink and the transport factory hold are shared with every controller made. Errors: none; a
// controller's failures reach the log, never the caller. The lines carry the controller's details, which
// never hold audio or transcript text.
class TakeControllerFactory {
public:
    using LogSink = std::function<void(const std::string& message)>;

    struct Parts {
        asio::any_io_executor io;
        std::shared_ptr<VeskaClock> clock;
        VeskaTakeController::TransportFactory transports;
        // May be null: nothing is saved then.
        std::shared_ptr<RecordingStore> recordings;
        LogSink log;
        // Handed to every controller made (VeskaTakeController::AudioReleased); may be empty.
        VeskaTakeController::AudioReleased audioReleased = {};
    };

    explicit TakeControllerFactory(Parts parts);

    std::unique_ptr<VeskaTakeController> operator()(const Url& server, RetentionPolicy retention) const;

    // Whether a controller made by this factory (or a copy of it) reported a start message it could not write
    // since the last call: that failure ends the take attempt as a failure of its own, which the coordinator
    // then leaves unlogged (AppModel::failureAlreadyLogged). Clears the mark; any thread.
    bool takeFailureReported() const;

    // "take: <what failed> (<detail>)", on one line whatever the detail holds.
    static std::string logMessage(const ControllerFailure& failure);
    // The reporter handed to every controller: logMessage into `log`.
    static ControllerFailureReporter reporter(LogSink log);

private:
    ControllerFailureReporter markingReporter() const;

    Parts parts_;
    // Shared by the copies of this factory and the reporters of every controller it made.
    std::shared_ptr<std::atomic<bool>> takeFailureReported_ = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace veska
