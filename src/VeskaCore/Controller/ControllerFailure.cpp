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
    }
    return "unknown";
}

void reportFailure(const ControllerFailureReporter& reporter, ControllerFailure::Kind kind,
                   std::string detail) noexcept {
    if (reporter) {
        reporter(ControllerFailure{kind, std::move(detail)});
    }
}

}  // namespace veska
