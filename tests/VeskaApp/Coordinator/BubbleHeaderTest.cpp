/*
 * Checks the two pure functions that turn the facts of a take into what the microphone's timer and
 * the bubble's header show. One table of facts runs through both, so timer and header are tested
 * against the same moment of a take. The rows go from no take, through a live one and the cap, to
 * a stopped one.
 */
#include "VeskaApp/Coordinator/BubbleHeader.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "VeskaUiModel/MicControl/MicControl.h"

namespace veska {
namespace {

// What the header and the microphone show in each phase of a take.
TEST(BubbleHeaderTest, TimerAndHeaderTextsFollowTheTake) {
    using Facts = BubbleHeader::Facts;
    // Taken from MicControl so that the rows expect whatever cap text the microphone itself uses.
    const std::string cap(MicControl::capTimer);
    struct Case {
        const char* name;
        Facts facts;
        std::optional<std::string> timer;
        std::string left;
        std::string right;
    };
    // Milliseconds are cut to whole seconds, not rounded: 65'900 gives 65 s, so "1:05". The cap
    // text depends on its own flag, not on the time: 3'600'000 without the flag stays at "9:59".
    const std::vector<Case> cases = {
        {"before any take", Facts{}, std::nullopt, "0:00", ""},
        {"live, 65.9 s in, language known", Facts{65'900, 0, false, false, std::nullopt, "de"}, "1:05",
         "1:05 \xC2\xB7 de", ""},
        {"live timer stops at the last second before the cap",
         Facts{3'600'000, 0, false, false, std::nullopt, std::nullopt}, "9:59", "9:59", ""},
        {"live: a final's latency is not shown while the timer runs", Facts{1'000, 0, false, true, 1'234, std::nullopt},
         "0:01", "0:01", ""},
        {"cap reached: the cap text, live or not", Facts{599'000, 0, true, false, std::nullopt, "en"}, cap,
         cap + " \xC2\xB7 en", ""},
        {"cap reached after the stop", Facts{std::nullopt, 600'000, true, true, 800, std::nullopt}, cap, cap, ""},
        {"stopped, final shown with its latency", Facts{std::nullopt, 12'400, false, true, 1'234, "en"}, std::nullopt,
         "0:12 \xC2\xB7 en", "1.2 s"},
        {"stopped, final shown, latency unknown", Facts{std::nullopt, 12'400, false, true, std::nullopt, std::nullopt},
         std::nullopt, "0:12", ""},
        {"stopped, no final shown: the latency stays hidden",
         Facts{std::nullopt, 3'000, false, false, 1'234, std::nullopt}, std::nullopt, "0:03", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BubbleHeader::timerText(c.facts), c.timer);
        // The extra parentheses keep the comma inside the braces from splitting the macro's
        // arguments.
        EXPECT_EQ(BubbleHeader::texts(c.facts), (BubbleHeader::Texts{c.left, c.right}));
    }
}

}  // namespace
}  // namespace veska
