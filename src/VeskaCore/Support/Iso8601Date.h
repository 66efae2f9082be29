#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace veska {

// Internet date-time texts in UTC with whole seconds, "YYYY-MM-DDThh:mm:ssZ" (proleptic Gregorian calendar),
// the one form the recording metadata and the exported data use.
struct Iso8601Date {
    // Drops the fraction of a second toward the past, so 1969-12-31T23:59:59.5Z is written ...:59Z.
    static std::string format(std::chrono::system_clock::time_point time);

    // Years outside 0000–9999 cannot be read back by parse(); they are written with as many digits as needed
    // and a leading "-" before year 0.
    static std::string formatUnixSeconds(std::int64_t unixSeconds);

    // Accepts exactly the twenty characters of the form above: four-digit year, month 01–12, a day that
    // exists in that month (leap years included), hours 00–23, minutes and seconds 00–59 and an upper-case
    // "T" and "Z". Fractions, offsets, lower-case letters, blanks and leap seconds are refused.
    static std::optional<std::int64_t> parseUnixSeconds(std::string_view text);

    // As parseUnixSeconds; also absent when the time lies outside what system_clock can hold.
    static std::optional<std::chrono::system_clock::time_point> parse(std::string_view text);
};

}  // namespace veska
