/*
 * Converts between times and UTC text of the form YYYY-MM-DDThh:mm:ssZ, and checks both directions
 * against each other. One pair of functions works on whole Unix seconds and covers the years 0000
 * to 9999 both ways; the other works on the system clock, whose range is narrower. Formatting
 * rounds down to whole seconds, while parsing accepts the one exact form and returns an empty
 * optional for the refused texts.
 */
#include "VeskaCore/Support/Iso8601Date.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace veska {
namespace {

using std::chrono::system_clock;

TEST(Iso8601DateTest, FormatsAndReadsBackWholeSeconds) {
    const std::vector<std::pair<std::int64_t, std::string>> cases = {
        {0, "1970-01-01T00:00:00Z"},
        {-1, "1969-12-31T23:59:59Z"},
        {978307200, "2001-01-01T00:00:00Z"},
        {951782400, "2000-02-29T00:00:00Z"},   // divisible by 400: a leap year
        {4107456000, "2100-02-28T00:00:00Z"},  // divisible by 100 only: not a leap year
        {1709251199, "2024-02-29T23:59:59Z"},
        {253402300799, "9999-12-31T23:59:59Z"},
        {-62167219200, "0000-01-01T00:00:00Z"},
        {-2208988800, "1900-01-01T00:00:00Z"},
    };
    for (const auto& [seconds, text] : cases) {
        EXPECT_EQ(Iso8601Date::formatUnixSeconds(seconds), text);
        EXPECT_EQ(Iso8601Date::parseUnixSeconds(text), seconds) << text;
    }
    // One second past either end of the four-digit years still formats, with a fifth digit or a
    // minus sign. Parsing refuses the five-digit form, so such text does not read back.
    EXPECT_EQ(Iso8601Date::formatUnixSeconds(253402300800), "10000-01-01T00:00:00Z");
    EXPECT_EQ(Iso8601Date::formatUnixSeconds(-62167219201), "-0001-12-31T23:59:59Z");
}

TEST(Iso8601DateTest, FormatFloorsFractionsTowardThePast) {
    using namespace std::chrono;
    // Negative times tell flooring from truncation: -1500 ms floors to -2 s, giving 23:59:58,
    // where truncation would give -1 s and 23:59:59.
    const std::vector<std::pair<system_clock::duration, std::string>> cases = {
        {milliseconds(999), "1970-01-01T00:00:00Z"},
        {milliseconds(-1), "1969-12-31T23:59:59Z"},
        {milliseconds(-1500), "1969-12-31T23:59:58Z"},
        {seconds(1700000000) + nanoseconds(999999999), "2023-11-14T22:13:20Z"},
    };
    for (const auto& [sinceEpoch, text] : cases) {
        EXPECT_EQ(Iso8601Date::format(system_clock::time_point(sinceEpoch)), text);
    }
}

TEST(Iso8601DateTest, ParseRefusesEverythingElse) {
    // The rows cover days that do not exist, fields out of range, and text that differs from the
    // fixed form in a separator, letter case, width, sign, fraction, offset or surrounding space.
    const std::vector<std::string> refused = {
        "",
        "2024-02-30T00:00:00Z",  // no such day
        "2023-02-29T00:00:00Z",  // not a leap year
        "1900-02-29T00:00:00Z",
        "2024-04-31T00:00:00Z",
        "2024-00-10T00:00:00Z",
        "2024-13-10T00:00:00Z",
        "2024-01-00T00:00:00Z",
        "2024-01-01T24:00:00Z",
        "2024-01-01T23:60:00Z",
        "2024-12-31T23:59:60Z",  // leap second
        "2024-01-01T00:00:00",
        "2024-01-01T00:00:00z",
        "2024-01-01t00:00:00Z",
        "2024-01-01 00:00:00Z",
        "2024-01-01T00:00:00.000Z",
        "2024-01-01T00:00:00+00:00",
        "2024-1-01T00:00:00Z",
        "+2024-01-01T00:00:00Z",
        "20240101T000000Z",
        " 2024-01-01T00:00:00Z",
        "2024-01-01T00:00:00Z ",
        "2024-01-01T0a:00:00Z",
        "2024-01-01T-1:00:00Z",
        "10000-01-01T00:00:00Z",
    };
    for (const std::string& text : refused) {
        EXPECT_FALSE(Iso8601Date::parseUnixSeconds(text).has_value()) << text;
    }
}

TEST(Iso8601DateTest, ParseToClockTimeRefusesTimesTheClockCannotHold) {
    const auto parsed = Iso8601Date::parse("2024-02-29T12:34:56Z");
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(Iso8601Date::format(*parsed), "2024-02-29T12:34:56Z");
    // Nanosecond ticks reach only the years 1677 to 2262.
    EXPECT_FALSE(Iso8601Date::parse("9999-12-31T23:59:59Z").has_value());
    // The seconds-based parser has no such limit: it reads 9999-12-31T23:59:59Z in the first test,
    // so the refusals here come from the clock's range and not from the text.
    EXPECT_FALSE(Iso8601Date::parse("1000-01-01T00:00:00Z").has_value());
}

// Every day from 1600 to 2400, at a time of day that varies, survives formatting and reading back.
TEST(Iso8601DateTest, EveryDayRoundTrips) {
    const std::int64_t first = *Iso8601Date::parseUnixSeconds("1600-01-01T00:00:00Z");
    const std::int64_t last = *Iso8601Date::parseUnixSeconds("2400-01-01T00:00:00Z");
    EXPECT_EQ(last - first, std::int64_t{292194} * 86400);  // 800 Gregorian years: 194 leap days
    // The upper bound is included, so 2400-01-01 itself is tested too.
    for (std::int64_t day = 0; day <= 292194; ++day) {
        // The time of day moves on by 7919 seconds a day and wraps at midnight: day 1 gets
        // 02:11:59, and day 11 gets 87109 - 86400 = 709 seconds, or 00:11:49. As 7919 and 86400
        // share no factor, every second of the day comes up in turn.
        const std::int64_t seconds = first + day * 86400 + day * 7919 % 86400;
        const std::string text = Iso8601Date::formatUnixSeconds(seconds);
        // Stops at the first bad day; otherwise one calendar error could print thousands of
        // failures.
        ASSERT_EQ(Iso8601Date::parseUnixSeconds(text), seconds) << text;
    }
}

}  // namespace
}  // namespace veska
