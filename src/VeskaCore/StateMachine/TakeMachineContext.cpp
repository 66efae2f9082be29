/*
 * Builds a take's starting context by moving in the identifier and the shared pointers to the
 * clock and random source.
 */
#include "VeskaCore/StateMachine/TakeMachineContext.h"

#include <utility>

namespace veska {

TakeMachineContext TakeMachineContext::initial(std::string clientIdentifier, std::shared_ptr<VeskaClock> clock,
                                               std::shared_ptr<VeskaRNG> rng) {
    TakeMachineContext context;
    context.clientIdentifier = std::move(clientIdentifier);
    context.rng = std::move(rng);
    context.clock = std::move(clock);
    // Overrides the member default of false; fields not set here keep theirs.
    context.isTransportConnected = true;
    return context;
}

}  // namespace veska
