/*
 * Feeds timed press and release edges to a ComboPress and checks the action each one gives. A
 * press starts or stops hands-free capture depending on whether capture is running, and the
 * release then decides from the time held whether it was a tap or push-to-talk. The rule remembers
 * the press between calls, so the edges of a case must be applied in order to one object.
 */
#include "VeskaInput/Shortcut/ComboPress.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace veska {
namespace {

struct Edge {
    enum class Kind { press, release } kind;
    std::uint64_t atMs;
    bool capturing = false;
    std::optional<HotkeyAction> expected;
};

Edge press(std::uint64_t atMs, bool capturing, std::optional<HotkeyAction> expected) {
    return {Edge::Kind::press, atMs, capturing, expected};
}
Edge release(std::uint64_t atMs, std::optional<HotkeyAction> expected) {
    // The capturing flag is not passed on for a release, so its value here has no effect.
    return {Edge::Kind::release, atMs, false, expected};
}

struct PressCase {
    std::string name;
    std::vector<Edge> edges;
};

using HA = HotkeyAction;

TEST(ComboPressTest, TapOrHoldTable) {
    // The limit is inclusive: 399 ms is a tap and 400 ms a hold. The last two rows guard the
    // unsigned arithmetic. A release at 10 after a press at 1000 must not wrap to a huge hold, and
    // adding 400 to a press time 10 below the maximum would wrap, though the key was held for only
    // 10 ms.
    const PressCase cases[] = {
        {"TapOf399MsStartsHandsFreeOnly", {press(1000, false, HA::startHandsFree), release(1399, std::nullopt)}},
        {"HoldOfExactly400MsIsPushToTalk", {press(1000, false, HA::startHandsFree), release(1400, HA::stopPushToTalk)}},
        {"LongHoldIsPushToTalk", {press(0, false, HA::startHandsFree), release(60'000, HA::stopPushToTalk)}},
        {"PressWhileCapturingStopsAndItsReleaseGivesNothing",
         {press(1000, true, HA::stopHandsFree), release(9000, std::nullopt)}},
        {"RepeatedPressWithoutReleaseGivesNothing",
         {press(1000, false, HA::startHandsFree), press(1100, false, std::nullopt), press(1200, true, std::nullopt),
          release(1300, std::nullopt)}},
        {"TapThenSecondPressStops",
         {press(0, false, HA::startHandsFree), release(100, std::nullopt), press(5000, true, HA::stopHandsFree),
          release(5100, std::nullopt)}},
        {"ReleaseWithoutPressGivesNothing", {release(10, std::nullopt)}},
        {"ReleaseBeforeThePressTimeIsATap", {press(1000, false, HA::startHandsFree), release(10, std::nullopt)}},
        {"NoWrapNearTheTopOfTheRange",
         {press(UINT64_MAX - 10, false, HA::startHandsFree), release(UINT64_MAX, std::nullopt)}},
    };
    for (const PressCase& pressCase : cases) {
        // A fresh rule for each case, so a press left over from one row cannot affect the next.
        ComboPress rule;
        for (std::size_t i = 0; i < pressCase.edges.size(); ++i) {
            const Edge& edge = pressCase.edges[i];
            const auto action = edge.kind == Edge::Kind::press ? rule.pressed(edge.atMs, edge.capturing)
                                                               : rule.released(edge.atMs);
            EXPECT_EQ(action, edge.expected) << pressCase.name << " edge " << i;
        }
        // After a closing release the key must no longer count as held, even when that release
        // gave no action.
        EXPECT_FALSE(rule.held && pressCase.edges.back().kind == Edge::Kind::release) << pressCase.name;
    }
}

TEST(ComboPressTest, StartsEmptyAndARestartResetsIt) {
    ComboPress rule;
    EXPECT_EQ(rule, ComboPress{});
    EXPECT_FALSE(rule.startedAt.has_value());
    EXPECT_FALSE(rule.held);
    EXPECT_EQ(ComboPress::holdMs, 400u);
    (void)rule.pressed(5, false);
    // The press at 5 was never released, so without the new object the press at 6 would count as a
    // repeat and give nothing.
    rule = ComboPress();
    EXPECT_EQ(rule.pressed(6, false), HotkeyAction::startHandsFree);
}

}  // namespace
}  // namespace veska
