/*
 * Compares pairs of effects that differ in one payload, so that an equality which skips a field is
 * caught. The scenario tests compare lists of effects and depend on this.
 */
#include "VeskaCore/StateMachine/TakeEffect.h"

#include <gtest/gtest.h>

namespace veska {
namespace {

TEST(TakeEffectTest, EqualityIncludesEveryPayload) {
    const AudioFrame a(0, 1, 5, {1, 0});
    const AudioFrame b(1, 1, 5, {1, 0});
    EXPECT_EQ(TakeEffect::replayBuffer({a, b}, 4.0), TakeEffect::replayBuffer({a, b}, 4.0));
    // The same two frames in another order are a different replay.
    EXPECT_NE(TakeEffect::replayBuffer({a, b}, 4.0), TakeEffect::replayBuffer({b, a}, 4.0));
    EXPECT_NE(TakeEffect::replayBuffer({a}, 4.0), TakeEffect::replayBuffer({a}, 2.0));
    EXPECT_NE(TakeEffect::sendStart("c", std::nullopt, false), TakeEffect::sendStart("c", std::nullopt, true));
    EXPECT_NE(TakeEffect::sendStart("c", std::vector<std::string>{"en"}, false),
              TakeEffect::sendStart("c", std::vector<std::string>{"de"}, false));
    EXPECT_NE(TakeEffect::closeTransport(1000, "para"), TakeEffect::closeTransport(1000, "waiting"));
    // Header names are compared with their case, so Origin and origin differ.
    EXPECT_NE(TakeEffect::connect({{"Origin", "x"}}), TakeEffect::connect({{"origin", "x"}}));
    EXPECT_NE(TakeEffect::paraEnded(ParaResult::missed(ParaMiss::closed)),
              TakeEffect::paraEnded(ParaResult::missed(ParaMiss::newTake)));
    // Equal empty texts do not make two kinds of effect equal.
    EXPECT_NE(TakeEffect::completed(""), TakeEffect::failed(""));
    EXPECT_NE(TakeEffect::scheduleRetry(701), TakeEffect::scheduleRetry(700));
}

}  // namespace
}  // namespace veska
