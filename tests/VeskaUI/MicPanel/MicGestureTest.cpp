/*
 * Feeds presses, moves and releases to a MicGesture and checks when they count as a click and when
 * as a drag of the window. A press records the pointer and, if there is one, the window's
 * position; move then returns the window's new position, or nothing while no drag is under way.
 * Release reports the outcome and ends the press.
 */
#include "VeskaUI/MicPanel/MicGesture.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace veska {
namespace mic_gesture_test {

TEST(MicGestureTest, MovementBelowTheSlopOnBothAxesIsAClickAndFourPointsOnEitherAxisADrag) {
    struct Row {
        const char* name;
        UiPoint to;
        MicGesture::Release release;
    };
    const std::vector<Row> rows = {
        {"still", {100, 200}, MicGesture::Release::click},
        {"3.9 both axes", {103.9, 203.9}, MicGesture::Release::click},
        {"-3.9 both axes", {96.1, 196.1}, MicGesture::Release::click},
        {"4 across", {104, 200}, MicGesture::Release::dragEnded},
        {"4 down", {100, 204}, MicGesture::Release::dragEnded},
        {"-4 up", {100, 196}, MicGesture::Release::dragEnded},
    };
    for (const Row& row : rows) {
        MicGesture gesture;
        gesture.press({100, 200}, UiPoint{500, 300});
        const std::optional<UiPoint> moved = gesture.move(row.to);
        // A position comes back exactly when the move became a drag, so a click never shifts the
        // window.
        EXPECT_EQ(moved.has_value(), row.release == MicGesture::Release::dragEnded) << row.name;
        EXPECT_EQ(gesture.release(), row.release) << row.name;
        EXPECT_FALSE(gesture.pressed()) << row.name;
        // The first release used up the press, so a second one must not report another click or
        // drag.
        EXPECT_EQ(gesture.release(), MicGesture::Release::none) << row.name;
    }
}

TEST(MicGestureTest, ADragMovesTheWindowOnlyVerticallyAndKeepsMovingBelowTheSlop) {
    MicGesture gesture;
    // The window's y follows the pointer's travel since the press: 250 - 200 = 50 turns 300 into
    // 350, while x stays 500.
    gesture.press({100, 200}, UiPoint{500, 300});
    // Diagonal: the horizontal travel is ignored.
    EXPECT_EQ(gesture.move({160, 250}), (UiPoint{500, 350}));
    // Once dragging, a step back to within the slop of the press still moves.
    EXPECT_EQ(gesture.move({101, 201}), (UiPoint{500, 301}));
    EXPECT_TRUE(gesture.dragging());
    EXPECT_EQ(gesture.release(), MicGesture::Release::dragEnded);

    // A new press starts over: small moves are a click again.
    gesture.press({10, 10}, UiPoint{0, 0});
    EXPECT_EQ(gesture.move({12, 12}), std::nullopt);
    EXPECT_EQ(gesture.release(), MicGesture::Release::click);
}

TEST(MicGestureTest, WithoutAWindowAtThePressNothingMovesAndTheReleaseClicks) {
    MicGesture gesture;
    gesture.press({100, 200}, std::nullopt);
    // 200 down is far beyond the slop, but without a window position there is nothing to move, so
    // the release still clicks.
    EXPECT_EQ(gesture.move({100, 400}), std::nullopt);
    EXPECT_EQ(gesture.release(), MicGesture::Release::click);
    // A move without any press does nothing.
    EXPECT_EQ(gesture.move({0, 0}), std::nullopt);
}

}  // namespace mic_gesture_test
}  // namespace veska
