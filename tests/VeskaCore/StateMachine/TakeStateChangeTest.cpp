/*
 * Compares change values pairwise: two are equal when both the case and the payload inside it
 * match.
 */
#include "VeskaCore/StateMachine/TakeStateChange.h"

#include <gtest/gtest.h>

namespace veska {
namespace {

TEST(TakeStateChangeTest, EqualityComparesCaseAndPayload) {
    EXPECT_NE(TakeStateChange::stateChanged(TakeState::idle(), TakeState::connecting()),
              TakeStateChange::stateChanged(TakeState::connecting(), TakeState::idle()));
    EXPECT_EQ(TakeStateChange::stateChanged(TakeState::queued(1, 0), TakeState::recording()),
              TakeStateChange::stateChanged(TakeState::queued(1, 0), TakeState::recording()));
    EXPECT_NE(TakeStateChange::queueProgress(1, 0), TakeStateChange::queueProgress(1, 2));
    // Both sides carry the same empty text, so the case alone must keep them apart.
    EXPECT_NE(TakeStateChange::completed(""), TakeStateChange::failed(""));
    // Text compares by canonical equivalence, not by bytes: one precomposed U+00E9 equals a plain
    // e followed by the combining U+0301.
    EXPECT_EQ(TakeStateChange::completed("caf\u00e9"), TakeStateChange::completed("cafe\u0301"));
    EXPECT_NE(TakeStateChange::paraEnded(ParaResult::missed(ParaMiss::closed)),
              TakeStateChange::paraEnded(ParaResult::missed(ParaMiss::timeout)));
    EXPECT_EQ(TakeStateChange::languageIdentified("de"), TakeStateChange::languageIdentified("de"));
}

}  // namespace
}  // namespace veska
