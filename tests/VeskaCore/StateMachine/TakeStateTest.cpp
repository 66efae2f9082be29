/*
 * Pins which states answer to the waiting, queued and retrying predicates, and checks that two
 * states are equal when case and payload both match.
 */
#include "VeskaCore/StateMachine/TakeState.h"

#include <gtest/gtest.h>

#include <vector>

namespace veska {
namespace {

// One row of the predicate table: a state and the answer each predicate must give for it. No row
// expects more than one true.
struct PredicateCase {
    TakeState state;
    bool waiting;
    bool queued;
    bool retrying;
};

TEST(TakeStateTest, PredicatesHoldExactlyForTheirCases) {
    // The near misses matter here: queuedStopping is not queued, and failed is not waiting
    // although both carry a message. The three retrying cases share one predicate, even with a
    // payload of 0.
    const std::vector<PredicateCase> cases = {
        {TakeState::idle(), false, false, false},
        {TakeState::connecting(), false, false, false},
        {TakeState::queued(1, 0), false, true, false},
        {TakeState::recording(), false, false, false},
        {TakeState::stopping(), false, false, false},
        {TakeState::queuedStopping(), false, false, false},
        {TakeState::retryingBusy(700), false, false, true},
        {TakeState::retryingUnavailable(700), false, false, true},
        {TakeState::retryingOffline(0), false, false, true},
        {TakeState::waiting("Connection lost — your recording is waiting"), true, false, false},
        {TakeState::failed("No text came back — Retry"), false, false, false},
        {TakeState::done(), false, false, false},
    };
    for (const auto& c : cases) {
        // The variant index names the failing row, since the three expectations look the same for
        // every state.
        SCOPED_TRACE(c.state.value().index());
        EXPECT_EQ(c.state.isWaiting(), c.waiting);
        EXPECT_EQ(c.state.isQueued(), c.queued);
        EXPECT_EQ(c.state.isRetrying(), c.retrying);
    }
}

TEST(TakeStateTest, EqualityComparesCaseAndPayload) {
    // A default-constructed state is idle, not an empty or invalid value.
    EXPECT_EQ(TakeState(), TakeState::idle());
    EXPECT_NE(TakeState::queued(1, 0), TakeState::queued(1, 2));
    EXPECT_NE(TakeState::queued(1, 0), TakeState::queued(2, 0));
    EXPECT_EQ(TakeState::queued(3, 2), TakeState::queued(3, 2));
    EXPECT_NE(TakeState::waiting("Server busy — your recording is waiting"),
              TakeState::waiting("Connection lost — your recording is waiting"));
    EXPECT_EQ(TakeState::failed("Server error: internal (1011)"), TakeState::failed("Server error: internal (1011)"));
    // The payload 700 is the same on both sides, so this fails if equality looks at the number
    // without the case.
    EXPECT_NE(TakeState::retryingBusy(700), TakeState::retryingOffline(700));
    EXPECT_NE(TakeState::retryingBusy(700), TakeState::retryingBusy(701));
    EXPECT_NE(TakeState::stopping(), TakeState::queuedStopping());
    // A service message spelled with a combining accent is the same message as the precomposed one.
    EXPECT_EQ(TakeState::failed("Server error: x - caf\u00e9"), TakeState::failed("Server error: x - cafe\u0301"));
}

}  // namespace
}  // namespace veska
