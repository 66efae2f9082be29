/*
 * Compares pairs of take inputs that differ in one payload or in kind, and two inputs built alike,
 * so that an equality which ignores a field is caught.
 */
#include "VeskaCore/StateMachine/TakeInput.h"

#include <gtest/gtest.h>

#include <utility>

namespace veska {
namespace {

// Sets both numbers of the event, so a pair can differ in ahead alone.
ServerEvent queuedEvent(std::uint32_t position, std::uint32_t ahead) {
    QueuedEvent queued;
    queued.position = position;
    queued.ahead = ahead;
    return ServerEvent{std::move(queued)};
}

TEST(TakeInputTest, EqualityIncludesEveryPayload) {
    EXPECT_EQ(TakeInput::serverEvent(queuedEvent(1, 0)), TakeInput::serverEvent(queuedEvent(1, 0)));
    EXPECT_NE(TakeInput::serverEvent(queuedEvent(1, 0)), TakeInput::serverEvent(queuedEvent(1, 2)));
    // An absent close reason and an empty one stay distinct as inputs.
    EXPECT_NE(TakeInput::transportClosed(1000, std::nullopt), TakeInput::transportClosed(1000, ""));
    EXPECT_NE(TakeInput::transportClosed(1000, "a"), TakeInput::transportClosed(1001, "a"));
    // Likewise no language list differs from an empty list.
    EXPECT_NE(TakeInput::startTake(std::nullopt), TakeInput::startTake(std::vector<std::string>{}));
    EXPECT_NE(TakeInput::audioFrame(AudioFrame(0, 1, 5, {1, 0})), TakeInput::audioFrame(AudioFrame(0, 1, 5, {2, 0})));
    EXPECT_NE(TakeInput::clientOutdated(std::nullopt),
              TakeInput::clientOutdated(ApiInfo(2, std::nullopt, std::nullopt)));
    EXPECT_NE(TakeInput::handshakeRejected(403), TakeInput::handshakeRejected(426));
    EXPECT_NE(TakeInput::stopTake(), TakeInput::cancelTake());
    EXPECT_EQ(TakeInput::clockAdvance(), TakeInput::clockAdvance());
}

}  // namespace
}  // namespace veska
