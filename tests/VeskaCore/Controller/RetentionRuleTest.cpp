/*
 * Checks the retention decision as a pure table: an event and a policy go in, and the action for
 * the take's audio comes out.
 */
#include "VeskaCore/Controller/RetentionRule.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace veska {
namespace {

using Event = RetentionRule::Event;
using Action = RetentionRule::Action;

// Every event under the shortest policy and under each policy that keeps audio: the table the controller's
// retention follows.
TEST(RetentionRuleTest, ActionForEveryEventAndPolicy) {
    struct Row {
        Event event;
        Action untilText;
        Action keptAudio;  // hours24, days30 and untilDeleted alike
    };
    // Waiting and holding for a retry save the audio even under `untilText`, since the service has
    // yet to return its text. A discard deletes it under the keeping policies too.
    const std::vector<Row> rows = {
        {Event::takeWaiting, Action::saveWaiting, Action::saveWaiting},
        {Event::textArrived, Action::deleteAudio, Action::saveWithText},
        {Event::takeFailed, Action::deleteAudio, Action::keep},
        {Event::takeCancelled, Action::deleteAudio, Action::keep},
        {Event::takeDiscarded, Action::deleteAudio, Action::deleteAudio},
        {Event::takeReplaced, Action::deleteAudio, Action::keep},
        {Event::takeHeldForRetry, Action::saveWaiting, Action::saveWaiting},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.event));
        EXPECT_EQ(RetentionRule::actionFor(row.event, RetentionPolicy::untilText), row.untilText);
        // Three policies share one expected column, so a rule that treats one of them differently
        // fails with that policy's name in the trace.
        for (const auto policy : {RetentionPolicy::hours24, RetentionPolicy::days30, RetentionPolicy::untilDeleted}) {
            SCOPED_TRACE(std::string(policy.rawValue()));
            EXPECT_EQ(RetentionRule::actionFor(row.event, policy), row.keptAudio);
        }
    }
}

}  // namespace
}  // namespace veska
