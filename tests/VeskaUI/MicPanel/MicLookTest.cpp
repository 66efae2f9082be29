/*
 * Pins down two mappings: from a take's state and the bubble's state to a look, and from a look to
 * what is drawn. The first test runs one table of take states under a hidden, a final and a
 * problem bubble; the second compares whole style and colour records, so one changed token or flag
 * fails it.
 */
#include "VeskaUI/MicPanel/MicLook.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "VeskaUI/Theme/InterfaceTokens.h"
#include "VeskaUiModel/Contrast/UiTokens.h"

namespace veska {
namespace mic_look_test {

TEST(MicLookTest, EveryTakeStateGivesItsLookAndABubbleProblemWinsOverAll) {
    struct Row {
        TakeState take;
        MicLook look;
    };
    // A failed take by itself rests at idle: attention comes from a waiting take or from a problem
    // bubble. Queued, connecting and retrying takes already look like recording.
    const std::vector<Row> rows = {
        {TakeState::idle(), MicLook::idle},
        {TakeState::connecting(), MicLook::recording},
        {TakeState::queued(2, 1), MicLook::recording},
        {TakeState::recording(), MicLook::recording},
        {TakeState::retryingBusy(1000), MicLook::recording},
        {TakeState::retryingUnavailable(1000), MicLook::recording},
        {TakeState::retryingOffline(1000), MicLook::recording},
        {TakeState::waiting("offline"), MicLook::attention},
        {TakeState::stopping(), MicLook::finishing},
        {TakeState::queuedStopping(), MicLook::finishing},
        {TakeState::failed("boom"), MicLook::idle},
        {TakeState::done(), MicLook::idle},
    };
    const BubbleState problem = BubbleState::problem(BubbleProblem::waiting(true));
    for (const Row& row : rows) {
        EXPECT_EQ(MicLooks::of(row.take, BubbleState::hidden()), row.look) << MicLooks::name(row.look);
        EXPECT_EQ(MicLooks::of(row.take, BubbleState::final("text")), row.look);
        // A problem card asks for attention whatever the take does, also while recording.
        EXPECT_EQ(MicLooks::of(row.take, problem), MicLook::attention);
    }
}

TEST(MicLookTest, LooksDrawTheirRowAndTheButtonFollows) {
    EXPECT_EQ(MicLooks::style(MicLook::idle),
              (MicLookStyle{UiTokens::ground, UiTokens::ink, UiTokens::greyMark, false, false}));
    EXPECT_EQ(MicLooks::style(MicLook::recording),
              (MicLookStyle{UiTokens::vermilion, UiTokens::vermilion, UiTokens::ground, true, false}));
    // The finishing look has no glyph tint, since the spinner, turned on by the last flag, takes
    // the glyph's place.
    EXPECT_EQ(MicLooks::style(MicLook::finishing),
              (MicLookStyle{UiTokens::sand, InterfaceTokens::rule, std::nullopt, false, true}));
    EXPECT_EQ(MicLooks::style(MicLook::attention),
              (MicLookStyle{UiTokens::sand, UiTokens::vermilion, UiTokens::greyMark, false, false}));

    // Idle must equal default-constructed button colours. Finishing and attention share one pair,
    // although their discs differ in outline, glyph and spinner.
    EXPECT_EQ(MicLooks::buttonColors(MicLook::idle), MicButtonColors{});
    EXPECT_EQ(MicLooks::buttonColors(MicLook::recording), (MicButtonColors{UiTokens::vermilion, UiTokens::ground}));
    EXPECT_EQ(MicLooks::buttonColors(MicLook::finishing), (MicButtonColors{UiTokens::sand, UiTokens::ink}));
    EXPECT_EQ(MicLooks::buttonColors(MicLook::attention), (MicButtonColors{UiTokens::sand, UiTokens::ink}));
}

}  // namespace mic_look_test
}  // namespace veska
