/*
 * Checks how an accessibility insert is judged by comparing a field's state before and after the
 * set, and how the result is reported. The first two tests feed the same kind of probe pairs to
 * AXInsertJudge, once for a verdict and once for the length the field took when that provably
 * differs from the text. The last two check the reason string and inserted flag that InsertOutcome
 * derives from verdicts, pastes and refusals.
 */
#include "VeskaInput/Insertion/AXInsertVerdict.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "VeskaInput/Insertion/InsertOutcome.h"

namespace veska {
namespace {

struct JudgeCase {
    // Probes list caret position, selection length and text length; an empty optional is a value
    // that could not be read. With {10, 2, 100}, inserting 5 units should leave the caret at 15
    // and the length at 100 - 2 + 5 = 103.
    const char* name;
    AXTextProbe before;
    AXTextProbe after;
    std::int64_t inserted;
    // When true, a mismatch in a changed field proves nothing: 12 units given but a length grown
    // by 3 is unverifiable. An unchanged field still counts as failed.
    bool paragraphs;
    AXInsertVerdict expected;
};

TEST(AXInsertJudgeTest, VerdictsFromProbesBeforeAndAfter) {
    // Replacing 5 selected units with 5 leaves the length at 100, so only the caret's move from 10
    // to 15 proves that insert.
    const JudgeCase cases[] = {
        {"caret moved past the text", {10, 0, 100}, {15, 0, 105}, 5, false, AXInsertVerdict::verified},
        {"selection replaced, counted", {10, 2, 100}, {15, 0, 103}, 5, false, AXInsertVerdict::verified},
        {"selection as long as the text, caret decides",
         {10, 5, 100},
         {15, 0, 100},
         5,
         false,
         AXInsertVerdict::verified},
        {"nothing readable", {}, {}, 5, false, AXInsertVerdict::unverifiable},
        {"caret unchanged", {10, 0, 100}, {10, 0, 100}, 5, false, AXInsertVerdict::failed},
        {"counts only, no change",
         {std::nullopt, std::nullopt, 100},
         {std::nullopt, std::nullopt, 100},
         5,
         false,
         AXInsertVerdict::unverifiable},
        {"count grew by other units, no caret",
         {10, 0, 100},
         {std::nullopt, std::nullopt, 103},
         5,
         false,
         AXInsertVerdict::failed},
        {"paragraphs, field unchanged", {10, 0, 100}, {10, 0, 100}, 12, true, AXInsertVerdict::failed},
        {"paragraphs, field changed elsewhere", {10, 0, 100}, {12, 0, 103}, 12, true, AXInsertVerdict::unverifiable},
        {"paragraphs, caret after the text", {10, 0, 100}, {22, 0, 112}, 12, true, AXInsertVerdict::verified},
        {"paragraphs, nothing readable", {}, {}, 12, true, AXInsertVerdict::unverifiable},
    };
    for (const JudgeCase& c : cases) {
        EXPECT_EQ(AXInsertJudge::judge(c.before, c.after, c.inserted, c.paragraphs), c.expected) << c.name;
    }
}

struct KeptCase {
    const char* name;
    AXTextProbe before;
    AXTextProbe after;
    std::int64_t inserted;
    bool paragraphs;
    // Length after, minus length before, plus the replaced selection: 14 - 10 + 2 = 6 of 9 given.
    // Empty means no proof of a difference, not success.
    std::optional<std::int64_t> kept;
};

// A field with a length limit (a Qt line edit keeps 32,767 units) or one that rewrites the text proves it holds
// other than what was given; nothing else may be read as proof.
TEST(AXInsertJudgeTest, KeptOtherThanTheTextOnlyWithProof) {
    // An unreadable selection rules out proof: growth of 3 may be 5 units typed over 2 selected
    // ones.
    const KeptCase cases[] = {
        {"limit cuts the text", {0, 0, 0}, {32767, 0, 32767}, 40000, false, 32767},
        {"limit cuts after a replaced selection", {3, 2, 10}, {8, 0, 14}, 9, false, 6},
        {"field holds more than given", {0, 0, 0}, {7, 0, 7}, 5, false, 7},
        {"all of it landed", {10, 2, 100}, {15, 0, 103}, 5, false, std::nullopt},
        {"nothing changed", {10, 0, 100}, {10, 0, 100}, 5, false, std::nullopt},
        {"count unreadable", {10, 0, std::nullopt}, {15, 0, std::nullopt}, 9, false, std::nullopt},
        {"selection unreadable",
         {std::nullopt, std::nullopt, 100},
         {std::nullopt, std::nullopt, 103},
         5,
         false,
         std::nullopt},
        {"paragraphs may be rewritten", {0, 0, 0}, {9, 0, 9}, 12, true, std::nullopt},
    };
    for (const KeptCase& c : cases) {
        EXPECT_EQ(AXInsertJudge::keptOtherThan(c.before, c.after, c.inserted, c.paragraphs), c.kept) << c.name;
    }
}

TEST(InsertOutcomeTest, NewReasonsAreNotInserted) {
    EXPECT_EQ(InsertOutcome::ax(AXInsertVerdict::keptLess).reason(), "field-kept-less");
    EXPECT_FALSE(InsertOutcome::ax(AXInsertVerdict::keptLess).inserted());
    EXPECT_EQ(InsertOutcome::refused(InsertOutcome::RefusedReason::keystrokeFailed).reason(), "keystroke-failed");
    EXPECT_FALSE(InsertOutcome::refused(InsertOutcome::RefusedReason::keystrokeFailed).inserted());
    EXPECT_EQ(rawValue(AXInsertVerdict::keptLess), "kept-less");
}

TEST(InsertOutcomeTest, ReasonsAndInsertedFlag) {
    using Reason = InsertOutcome::RefusedReason;
    // A failed verdict and a paste share one reason, so the string alone cannot tell them apart.
    const std::pair<InsertOutcome, std::string> cases[] = {
        {InsertOutcome::ax(AXInsertVerdict::verified), "ax"},
        {InsertOutcome::ax(AXInsertVerdict::unverifiable), "ax-unverified"},
        {InsertOutcome::ax(AXInsertVerdict::failed), "paste"},
        {InsertOutcome::paste(), "paste"},
        {InsertOutcome::refused(Reason::secure), "secure"},
        {InsertOutcome::refused(Reason::noPostAccess), "no-post-access"},
        {InsertOutcome::refused(Reason::focusMoved), "focus-moved"},
        {InsertOutcome::refused(Reason::noFocus), "no-focus"},
    };
    for (const auto& [outcome, reason] : cases) {
        EXPECT_EQ(outcome.reason(), reason);
        // The expected flag comes from the stored alternative, not from a column; keptLess, which
        // is not inserted either, is checked in the test above.
        EXPECT_EQ(outcome.inserted(), !std::holds_alternative<InsertOutcome::Refused>(outcome.value)) << reason;
    }
}

}  // namespace
}  // namespace veska
