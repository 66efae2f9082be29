/*
 * Checks the argument lists that reset the application's privacy permissions, and the order in
 * which they are run. An identifier is validated first; then one reset of all services is tried,
 * and if it reports a non-zero status, four single-service resets follow. The runner is passed in
 * as a callback that returns a status, so these tests start no process and can script each answer.
 */
#include "VeskaUiModel/PermissionReset/PermissionReset.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace veska {
namespace permission_reset_test {

using Arguments = PermissionReset::Arguments;

TEST(PermissionResetTest, OnlyTheApplicationsOwnPlainIdentifierPasses) {
    struct Row {
        std::optional<std::string> id;
        bool valid;
    };
    // The identifier must start with the exact lower-case prefix, closing dot included, and have
    // something after it. Letters, digits, dots and hyphens pass there; a space, an underscore, a
    // non-ASCII letter, a semicolon or a trailing newline refuses the whole identifier.
    const Row rows[] = {
        {std::nullopt, false},
        {"ad.korvel.veska.", false},
        {"ad.korvel.veska", false},
        {"com.other.veska.mac", false},
        {"ad.korvel.veska.mac", true},
        {"ad.korvel.veska.mac-test.2", true},
        {"ad.korvel.veska.m ac", false},
        {"ad.korvel.veska.m_ac", false},
        {"ad.korvel.veska.m\u00E4c", false},
        {"ad.korvel.veska.mac;rm", false},
        {"ad.korvel.veska.mac\n", false},
        {"AD.KORVEL.VESKA.mac", false},
    };
    for (const Row& row : rows) {
        const std::optional<std::string> validated = PermissionReset::validated(row.id);
        EXPECT_EQ(validated.has_value(), row.valid) << row.id.value_or("(none)");
        if (row.valid) {
            EXPECT_EQ(validated, row.id);
        }
    }
}

TEST(PermissionResetTest, ArgumentLists) {
    const std::string id = "ad.korvel.veska.mac";
    EXPECT_EQ(PermissionReset::allArguments(id), (Arguments{"reset", "All", id}));
    const std::vector<Arguments> fallback{{"reset", "Microphone", id},
                                          {"reset", "Accessibility", id},
                                          {"reset", "ListenEvent", id},
                                          {"reset", "PostEvent", id}};
    EXPECT_EQ(PermissionReset::fallbackArguments(id), fallback);
    // Both builders validate the identifier themselves and give an empty optional, so no argument
    // list can be formed around a refused one.
    EXPECT_FALSE(PermissionReset::allArguments("x").has_value());
    EXPECT_FALSE(PermissionReset::fallbackArguments(std::nullopt).has_value());
}

TEST(PermissionResetTest, PerformFallsBackAndRunsEveryServiceReset) {
    const std::string id = "ad.korvel.veska.mac";
    struct Row {
        const char* name;
        std::vector<std::int32_t> statuses;  // answered in call order
        std::size_t calls;
        PermissionReset::Outcome outcome;
    };
    using O = PermissionReset::Outcome;
    const Row rows[] = {
        {"all at once succeeds", {0}, 1, O::done},
        {"fallback, every service succeeds", {1, 0, 0, 0, 0}, 5, O::done},
        {"fallback, one service fails", {1, 0, 1, 0, 0}, 5, O::partial},
        {"fallback, the first fails and the rest still run", {1, 1, 0, 0, 0}, 5, O::partial},
        {"fallback, every service fails", {-1, -1, -1, -1, -1}, 5, O::partial},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<Arguments> seen;
        const O outcome = PermissionReset::perform(id, [&](const Arguments& arguments) {
            // Recording comes first, so size() - 1 is the index of the current call. A call beyond
            // the scripted statuses makes at() throw instead of reading past the end.
            seen.push_back(arguments);
            return row.statuses.at(seen.size() - 1);
        });
        EXPECT_EQ(outcome, row.outcome);
        // Must stop on a mismatch, since seen[0] is read next.
        ASSERT_EQ(seen.size(), row.calls);
        EXPECT_EQ(seen[0], *PermissionReset::allArguments(id));
        for (std::size_t i = 1; i < seen.size(); ++i) {
            // Call 0 was the reset of everything, so call i matches fallback entry i - 1.
            EXPECT_EQ(seen[i], PermissionReset::fallbackArguments(id)->at(i - 1));
        }
    }

    int calls = 0;
    // The comma counts the call and then returns 0, so a refusal cannot be mistaken for a failed
    // run; the count must stay 0.
    EXPECT_EQ(PermissionReset::perform("com.other.app", [&](const Arguments&) { return ++calls, 0; }), O::refused);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(PermissionReset::rawValue(O::partial), "partial");
    EXPECT_EQ(PermissionReset::rawValue(O::refused), "refused");
}

}  // namespace permission_reset_test
}  // namespace veska
