#pragma once

#include <cstdint>
#include <exception>

#include "VeskaCore/StateMachine/TakeInput.h"

namespace veska {

// How a transport failure becomes an input of the take machine: one table for the failures of connect() and
// of receive(). Pure.
struct FailureMapping {
    // connecting: connect() failed (or no transport could be made); receiving: an open connection ended.
    enum class Phase : std::uint8_t { connecting, receiving };

    // A refused upgrade gives handshakeRejected with its status, or clientOutdated with the API information of
    // a 426 body. Otherwise a connect failure is a transportError with the close reason (or code, or the
    // exception's text) and an ended connection is transportClosed with its code and reason (1006 with the
    // exception's text for anything that is not a TransportCloseError).
    static TakeInput inputFor(const std::exception_ptr& failure, Phase phase);
};

}  // namespace veska
