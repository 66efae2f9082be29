#pragma once

#include "VeskaCore/Model/ServerEvent.h"
#include "VeskaCore/Reducer/ReducerState.h"
#include "VeskaCore/Reducer/RenderedOutput.h"

namespace veska {

// The transcript reducer: a pure fold of one take's service events into a ReducerState, and its rendering.
// Neither function keeps hidden state, reads a clock or fails; both are safe on any thread.
//
// reduce takes the state by value: a caller that folds in place should move it in
// (state = reduce(std::move(state), event)), so that no event pays for a copy of the whole transcript.
ReducerState reduce(ReducerState state, const ServerEvent& event);

// The live layers, or the final text once the final event has arrived.
RenderedOutput render(const ReducerState& state);

}  // namespace veska
