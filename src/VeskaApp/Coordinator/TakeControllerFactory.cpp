/*
 * Builds take controllers from one set of shared parts and turns their failure reports into log
 * lines. Each call gives the new controller its own random source and a reporter that wraps the
 * plain logging one. A start message that could not be written also sets a flag shared by the
 * factory's copies, which the caller reads and clears to learn that this failure was reported.
 */
#include "VeskaApp/Coordinator/TakeControllerFactory.h"

#include <utility>

#include "VeskaCore/Model/VeskaVersion.h"
#include "VeskaCore/Retention/RecordingStore.h"
#include "VeskaCore/Transport/SystemVeskaRNG.h"
#include "VeskaCore/Transport/VeskaClock.h"

namespace veska {

namespace take_controller_factory_detail {

std::string_view failureWhat(ControllerFailure::Kind kind) {
    switch (kind) {
        case ControllerFailure::Kind::saveRecording:
            return "recording not saved";
        case ControllerFailure::Kind::deleteRecording:
            return "recording not deleted";
        case ControllerFailure::Kind::encodeStart:
            return "start message not written";
        case ControllerFailure::Kind::send:
            return "send failed";
        case ControllerFailure::Kind::close:
            return "close failed";
        case ControllerFailure::Kind::connect:
            return "connect failed";
    }
    // Each listed kind returns above; this keeps the log line whole for a value outside them.
    return "failure";
}

}  // namespace take_controller_factory_detail

TakeControllerFactory::TakeControllerFactory(Parts parts) : parts_(std::move(parts)) {}

std::unique_ptr<VeskaTakeController> TakeControllerFactory::operator()(const Url& server,
                                                                       RetentionPolicy retention) const {
    return std::make_unique<VeskaTakeController>(
        parts_.io, server, std::string(VeskaVersion::clientIdentifier), parts_.transports, parts_.clock,
        std::make_shared<SystemVeskaRNG>(), parts_.recordings, retention, VeskaTakeController::ParaRequest::requested,
        markingReporter(), parts_.audioReleased);
}

ControllerFailureReporter TakeControllerFactory::markingReporter() const {
    ControllerFailureReporter logging = reporter(parts_.log);
    // The lambda holds the flag's shared pointer and not the factory, so a controller may outlive
    // the factory that made it.
    return [logging = std::move(logging), mark = takeFailureReported_](const ControllerFailure& failure) {
        // Marked before the line and before the controller goes on to fail the take: the coordinator hears of
        // the failure only after this returns.
        if (failure.kind == ControllerFailure::Kind::encodeStart) {
            mark->store(true);
        }
        // The reporter is empty when there is no log sink, and calling an empty std::function
        // throws.
        if (logging) {
            logging(failure);
        }
    };
}

// Reading and clearing are one atomic step, so a mark set by the I/O thread in between cannot be
// lost. Two marks before a call count as one.
bool TakeControllerFactory::takeFailureReported() const { return takeFailureReported_->exchange(false); }

std::string TakeControllerFactory::logMessage(const ControllerFailure& failure) {
    std::string message = "take: ";
    message += take_controller_factory_detail::failureWhat(failure.kind);
    message += " (";
    // An error text with a line break would look like two log lines, the second one unstamped.
    for (const char c : failure.detail) {
        // Each break character becomes one space, so a CR LF pair leaves two.
        message += (c == '\n' || c == '\r') ? ' ' : c;
    }
    message += ')';
    return message;
}

ControllerFailureReporter TakeControllerFactory::reporter(LogSink log) {
    if (!log) {
        return {};
    }
    return [log = std::move(log)](const ControllerFailure& failure) { log(logMessage(failure)); };
}

}  // namespace veska
