/*
 * Builds bubble inputs and sends them to a BubbleStore in a fixed order, so a test reaches its
 * state through the store's own handling. startRecording is the shared first part of finishWith,
 * and ManualClock supplies a time source that stands still until the test changes nowMs.
 */
#pragma once

// Bubble inputs that bring a store to each state through the machine's own transitions.

#include <cstdint>
#include <string>
#include <utility>

#include "VeskaUI/Bubble/BubbleStore.h"

namespace veska::testkit {

// The change names idle as the old state whatever the store went through before, so tests can't
// rely on it.
inline BubbleInput takeTo(TakeState state) {
    return BubbleInput::take(TakeStateChange::stateChanged(TakeState::idle(), std::move(state)));
}
inline BubbleInput liveText(std::string committed, std::string tentative) {
    RenderedOutput output;
    output.committedText = std::move(committed);
    output.tentativeText = std::move(tentative);
    return BubbleInput::take(TakeStateChange::textUpdated(std::move(output)));
}
inline BubbleInput completedWith(std::string text) {
    return BubbleInput::take(TakeStateChange::completed(std::move(text)));
}

inline void startRecording(BubbleStore& store) {
    store.send(BubbleInput::takeStarted());
    store.send(takeTo(TakeState::connecting()));
    store.send(takeTo(TakeState::recording()));
}
inline void finishWith(BubbleStore& store, std::string text, UncertainRangeList ranges = {}) {
    startRecording(store);
    store.send(takeTo(TakeState::stopping()));
    // Ranges are sent before the text, so they are already known when the final text arrives.
    store.send(BubbleInput::uncertain(std::move(ranges)));
    store.send(completedWith(std::move(text)));
}

// A clock the test moves by hand.
struct ManualClock {
    std::uint64_t nowMs = 10'000;
    UiClock::Source source() {
        // The lambda captures this, so the clock must outlive the source and stay at its address.
        return [this] { return nowMs; };
    }
};

}  // namespace veska::testkit
