/*
 * Turns failures into log-ready text and passes them to an optional reporter.
 */
#include "VeskaCore/Controller/ControllerFailure.h"

#include <utility>

namespace veska {

std::string_view ControllerFailure::kindName(Kind kind) {
    switch (kind) {
        case Kind::saveRecording:
            return "saveRecording";
        case Kind::deleteRecording:
            return "deleteRecording";
        case Kind::encodeStart:
            return "encodeStart";
        case Kind::send:
            return "send";
        case Kind::close:
            return "close";
        case Kind::connect:
            return "connect";
    }
    // Reached only by a value outside the enumerators; without a default label, compilers can warn
    // about an unhandled kind.
    return "unknown";
}

void reportFailure(const ControllerFailureReporter& reporter, ControllerFailure::Kind kind,
                   std::string detail) noexcept {
    if (reporter) {
        reporter(ControllerFailure{kind, std::move(detail)});
    }
}

// Rethrowing is the way to read the exception's type, so `failure` must not be null.
std::string failureText(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return "unknown error";
    }
}

}  // namespace veska
