/*
 * Checks the decision rules behind paragraph waiting as plain calls, without a clock or an
 * executor. They cover the choice of target from route, blind-paste verdict and role, the choice
 * between final and paragraph text, the budget left, the insert path and the log line. Each call
 * gets all its input as arguments, so the tests share no state and can run in any order.
 */
#include "VeskaInput/ParaWait/ParaWait.h"

#include <gtest/gtest.h>

#include "VeskaInput/ParaWait/ParaPick.h"

namespace veska {
namespace {

using BP = FocusRouting::BlindPaste;
using Ranges = std::vector<std::vector<std::int64_t>>;

TEST(ParaWaitTest, TargetTable) {
    struct Row {
        FinalRoute route;
        BP blind;
        std::optional<std::string_view> role;
        bool word;
        ParaTarget expected;
    };
    // With the last flag false, paragraphs need the insert route, the notBubbleRoute verdict and
    // one of two roles; changing one of these in the rows gives flat. With the flag true, the
    // result is paragraphs even for a bubble route with a paste verdict and no role.
    const Row rows[] = {
        {FinalRoute::insert, BP::notBubbleRoute, "AXTextArea", false, ParaTarget::paragraphs},
        {FinalRoute::insert, BP::notBubbleRoute, "AXWebArea", false, ParaTarget::paragraphs},
        {FinalRoute::insert, BP::notBubbleRoute, "AXTextField", false, ParaTarget::flat},
        {FinalRoute::insert, BP::notBubbleRoute, std::nullopt, false, ParaTarget::flat},
        {FinalRoute::bubble, BP::noUnsettledAttempt, "AXTextArea", false, ParaTarget::flat},
        {FinalRoute::bubble, BP::paste, "AXTextArea", false, ParaTarget::flat},
        {FinalRoute::insert, BP::paste, "AXWebArea", false, ParaTarget::flat},
        {FinalRoute::bubble, BP::paste, std::nullopt, true, ParaTarget::paragraphs},
        {FinalRoute::insert, BP::notBubbleRoute, std::nullopt, true, ParaTarget::paragraphs},
    };
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const Row& row = rows[i];
        EXPECT_EQ(ParaWait::target(row.route, row.blind, row.role, row.word), row.expected) << i;
    }
}

TEST(ParaWaitTest, ChooseTakesTheParagraphTextOnlyForTheParagraphTargetWithParagraphs) {
    const Ranges finalRanges{{0, 3}};
    const Ranges paraRanges{{5, 8}};
    const ParaResult paragraphs = ParaResult::paragraphs("One.\n\nTwo.", paraRanges);
    // The expected fallback for a flat target, an absent result and a miss alike: final text,
    // final ranges and applied false.
    const ParaWait::Choice finalChoice{"One. Two.", finalRanges, false};

    EXPECT_EQ(ParaWait::choose(ParaTarget::paragraphs, "One. Two.", finalRanges, paragraphs),
              (ParaWait::Choice{"One.\n\nTwo.", paraRanges, true}));
    EXPECT_EQ(ParaWait::choose(ParaTarget::flat, "One. Two.", finalRanges, paragraphs), finalChoice);
    EXPECT_EQ(ParaWait::choose(ParaTarget::paragraphs, "One. Two.", finalRanges, std::nullopt), finalChoice);
    EXPECT_EQ(ParaWait::choose(ParaTarget::paragraphs, "One. Two.", finalRanges, ParaResult::missed(ParaMiss::timeout)),
              finalChoice);
}

TEST(ParaWaitTest, RemainingBudgetIsClampedAtZero) {
    EXPECT_EQ(ParaWait::remainingMs(0), 4000u);
    // 4000 - 600 leaves 3400. Past 4000 an unsigned subtraction would wrap to a huge wait, so 4500
    // and the largest value must both give 0.
    EXPECT_EQ(ParaWait::remainingMs(600), 3400u);
    EXPECT_EQ(ParaWait::remainingMs(4000), 0u);
    EXPECT_EQ(ParaWait::remainingMs(4500), 0u);
    EXPECT_EQ(ParaWait::remainingMs(UINT64_MAX), 0u);
}

TEST(ParaWaitTest, InsertPathPastesOnlyWithAVerdictOfPasteAndAKnownProcess) {
    EXPECT_EQ(ParaWait::insertPath(BP::paste, 42, false), ParaInsertPath::pasteToFront(42));
    // A paste verdict without a process id falls back to insert, and the flag is handed on
    // unchanged.
    EXPECT_EQ(ParaWait::insertPath(BP::paste, std::nullopt, true), ParaInsertPath::insert(true));
    EXPECT_EQ(ParaWait::insertPath(BP::notBubbleRoute, 42, true), ParaInsertPath::insert(true));
    EXPECT_EQ(ParaWait::insertPath(BP::webTreePresent, 42, false), ParaInsertPath::insert(false));
}

TEST(ParaWaitTest, LogLineCountsUtf16Units) {
    EXPECT_EQ((ParaPick{ParaTarget::paragraphs, std::string(42, 'a'), {}, true, 350}).logLine(),
              "para target=paragraphs applied=true waited=350ms (u16=42)");
    // One code point outside the basic plane takes two UTF-16 units, a surrogate pair.
    EXPECT_EQ((ParaPick{ParaTarget::flat, "\U0001F600", {}, false, 0}).logLine(),
              "para target=flat applied=false waited=0ms (u16=2)");
    // Each accented letter is two bytes in UTF-8 but one UTF-16 unit, so the count is 3, not 5.
    EXPECT_EQ((ParaPick{ParaTarget::flat, "\u00e9t\u00e9", {}, false, 4000}).logLine(),
              "para target=flat applied=false waited=4000ms (u16=3)");
}

}  // namespace
}  // namespace veska
