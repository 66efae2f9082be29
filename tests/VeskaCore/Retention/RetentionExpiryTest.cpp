/*
 * Pins down which recordings are due for deletion at a given instant under each retention policy,
 * and how many a change of policy would delete. Recordings are built relative to one fixed
 * instant, then passed with a policy to expired() or countDeletionsOnPolicyChange(), which take
 * that instant as an argument. The first test judges recordings one at a time around the edges of
 * the limits, the second checks order and selection in a mixed list, and the third compares counts
 * between pairs of policies.
 */
#include "VeskaCore/Retention/RetentionExpiry.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace veska {
namespace {

using Clock = std::chrono::system_clock;
using namespace std::chrono_literals;

// Fixed instead of read from the real clock, so an age one millisecond short of a limit gives the
// same answer on each run.
const Clock::time_point kNow = Clock::time_point{} + 1'765'000'000s;

// Builds a recording that is not waiting and already has its text, so age alone decides. A
// negative age puts the start after kNow: -3600s means one hour ahead.
RecordingMeta arrived(const char* id, Clock::duration age) {
    return RecordingMeta{RecordingID(id), kNow - age, kNow, false};
}

std::vector<std::string> rawValues(const std::vector<RecordingID>& ids) {
    std::vector<std::string> texts;
    for (const RecordingID& id : ids) {
        texts.push_back(id.rawValue);
    }
    return texts;
}

// Each recording is checked alone under every policy; the expected column lists the policies under which
// it is due, in allCases order (untilText, hours24, days30, untilDeleted).
TEST(RetentionExpiryTest, DueRecordingsByPolicy) {
    struct Row {
        const char* name;
        RecordingMeta recording;
        // Indexed by position in allCases(), so it needs one entry for each policy there, in the
        // same order.
        bool due[4];
    };
    // The limits are inclusive: 86400 s is due under hours24, 86399.999 s is not, and 30 * 86400 =
    // 2592000 s is the same edge for days30. Starts of 2592000s * 12, or 360 days ago, lie past
    // both limits, so only the waiting flag or the absent text time can keep those recordings.
    const Row rows[] = {
        {"just arrived", arrived("a", 0s), {true, false, false, false}},
        {"exactly a day", arrived("a", 86400s), {true, true, false, false}},
        {"a millisecond short of a day", arrived("a", 86400s - 1ms), {true, false, false, false}},
        {"exactly thirty days", arrived("a", 2592000s), {true, true, true, false}},
        {"a millisecond short of thirty days", arrived("a", 2592000s - 1ms), {true, true, false, false}},
        {"started in the future", arrived("a", -3600s), {true, false, false, false}},
        {"waiting with a text time",
         RecordingMeta{RecordingID("a"), kNow - 2592000s * 12, kNow, true},
         {false, false, false, false}},
        {"waiting without a text time",
         RecordingMeta{RecordingID("a"), kNow - 2592000s * 12, std::nullopt, true},
         {false, false, false, false}},
        {"not waiting but no text time",
         RecordingMeta{RecordingID("a"), kNow - 2592000s * 12, std::nullopt, false},
         {false, false, false, false}},
        // Ages beyond the clock's range saturate instead of wrapping into "young".
        {"oldest representable",
         RecordingMeta{RecordingID("a"), Clock::time_point::min(), kNow, false},
         {true, true, true, false}},
        {"newest representable",
         RecordingMeta{RecordingID("a"), Clock::time_point::max(), kNow, false},
         {true, false, false, false}},
    };
    auto policies = RetentionPolicy::allCases();
    for (const Row& row : rows) {
        for (std::size_t p = 0; p < policies.size(); ++p) {
            SCOPED_TRACE(std::string(row.name) + " under " + std::string(policies[p].rawValue()));
            std::vector<RecordingMeta> one{row.recording};
            EXPECT_EQ(expired(one, policies[p], kNow).size(), row.due[p] ? 1u : 0u);
        }
    }
}

TEST(RetentionExpiryTest, KeepsInputOrderAndAgesFromCreation) {
    std::vector<RecordingMeta> recordings{
        arrived("old", 40 * 86400s),
        RecordingMeta{RecordingID("waiting"), kNow - 40 * 86400s, std::nullopt, true},
        // Text arrived long after the start: the age still counts from the start.
        RecordingMeta{RecordingID("late text"), kNow - 86400s, kNow - 1s, false},
        arrived("fresh", 10s),
        arrived("older", 50 * 86400s),
    };
    EXPECT_EQ(rawValues(expired(recordings, RetentionPolicy::untilText, kNow)),
              (std::vector<std::string>{"old", "late text", "fresh", "older"}));
    // "late text" is exactly 86400 s old, so it is due here although its text is one second old.
    EXPECT_EQ(rawValues(expired(recordings, RetentionPolicy::hours24, kNow)),
              (std::vector<std::string>{"old", "late text", "older"}));
    EXPECT_EQ(rawValues(expired(recordings, RetentionPolicy::days30, kNow)),
              (std::vector<std::string>{"old", "older"}));
    EXPECT_TRUE(expired(recordings, RetentionPolicy::untilDeleted, kNow).empty());
}

TEST(RetentionExpiryTest, CountsDeletionsOnlyWhenThePolicyGetsShorter) {
    std::vector<RecordingMeta> recordings{
        arrived("a", 40 * 86400s),
        arrived("b", 2 * 86400s),
        arrived("c", 10s),
        RecordingMeta{RecordingID("waiting"), kNow - 40 * 86400s, kNow, true},
    };
    struct Row {
        RetentionPolicy from;
        RetentionPolicy to;
        std::size_t count;
    };
    // Ages are 40 days, 2 days and 10 s. From days30 to hours24 the count is 2, not 1: "a" is
    // included although it was already due under days30. From hours24 to days30 the count is 0
    // although "a" is past thirty days, because the policy gets longer.
    const Row rows[] = {
        {RetentionPolicy::untilText, RetentionPolicy::untilDeleted, 0},
        {RetentionPolicy::untilText, RetentionPolicy::untilText, 0},
        {RetentionPolicy::hours24, RetentionPolicy::hours24, 0},
        {RetentionPolicy::hours24, RetentionPolicy::days30, 0},
        {RetentionPolicy::untilDeleted, RetentionPolicy::untilText, 3},
        {RetentionPolicy::untilDeleted, RetentionPolicy::hours24, 2},
        {RetentionPolicy::untilDeleted, RetentionPolicy::days30, 1},
        {RetentionPolicy::days30, RetentionPolicy::hours24, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.from.rawValue()) + " to " + std::string(row.to.rawValue()));
        EXPECT_EQ(countDeletionsOnPolicyChange(recordings, row.from, row.to, kNow), row.count);
    }
}

}  // namespace
}  // namespace veska
