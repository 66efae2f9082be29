/*
 * Converts between Unix seconds and the fixed UTC text with integer arithmetic, splitting a time
 * into a day number and a second of that day. Writing goes through civilFromDays(); reading checks
 * shape and ranges first and then uses daysFromCivil(). The two calendar functions are inverses
 * and both count years from 1 March, so they must change together.
 */
#include "VeskaCore/Support/Iso8601Date.h"

#include <charconv>
#include <limits>

namespace veska {
namespace {

constexpr std::int64_t kSecondsPerDay = 86400;

// Rounds toward negative infinity, where C++ division truncates toward zero: -1 / 86400 is 0, but
// this gives -1, so the second before the epoch falls on the previous day.
constexpr std::int64_t floorDivide(std::int64_t a, std::int64_t b) {
    return a / b - (a % b != 0 && (a < 0) != (b < 0));
}

// Days since 1970-01-01 of a proleptic Gregorian date, in eras of 400 years (H. Hinnant's algorithm).
constexpr std::int64_t daysFromCivil(std::int64_t year, unsigned month, unsigned day) {
    // January and February count as the end of the previous year, which puts the leap day last and
    // keeps it from shifting any other month.
    year -= month <= 2;
    const std::int64_t era = floorDivide(year, 400);
    const auto yearOfEra = static_cast<unsigned>(year - era * 400);
    // Months run from March as 0, and (153 * m + 2) / 5 is the number of days before month m: 31
    // for April (m = 1), 61 for May (m = 2).
    const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // An era has 146097 days, and 719468 is the number of days from 0000-03-01 to 1970-01-01.
    return era * 146097 + static_cast<std::int64_t>(dayOfEra) - 719468;
}

struct CivilDate {
    std::int64_t year;
    unsigned month;
    unsigned day;
};

constexpr CivilDate civilFromDays(std::int64_t days) {
    days += 719468;
    const std::int64_t era = floorDivide(days, 146097);
    const auto dayOfEra = static_cast<unsigned>(days - era * 146097);
    // Takes out the leap days passed so far before dividing by 365. The last term matters on day
    // 146096, the era's final day: it gives 145999 / 365 = 399, where 146000 would give year 400.
    const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const unsigned shiftedMonth = (5 * dayOfYear + 2) / 153;
    const unsigned day = dayOfYear - (153 * shiftedMonth + 2) / 5 + 1;
    const unsigned month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
    // Undoes the March-based year: January and February belong to the next calendar year.
    return {static_cast<std::int64_t>(yearOfEra) + era * 400 + (month <= 2), month, day};
}

constexpr bool isLeapYear(std::int64_t year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

// The month must be 1 to 12, as it indexes the table.
constexpr unsigned daysInMonth(std::int64_t year, unsigned month) {
    constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
}

void appendPadded(std::string& out, std::int64_t value, int width) {
    // The sign is not counted in the width: -5 at width 4 becomes "-0005".
    if (value < 0) {
        out.push_back('-');
        value = -value;
    }
    char digits[24];
    const auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
    (void)error;
    for (auto length = end - digits; length < width; ++length) {
        out.push_back('0');
    }
    out.append(digits, end);
}

// Reads `count` ASCII digits at `position`; -1 when any of them is not a digit.
int readDigits(std::string_view text, std::size_t position, std::size_t count) {
    // Does no bounds check; the caller must have made sure that position + count lies within the
    // text.
    int value = 0;
    for (std::size_t i = position; i < position + count; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return -1;
        }
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

}  // namespace

std::string Iso8601Date::format(std::chrono::system_clock::time_point time) {
    const auto seconds = std::chrono::floor<std::chrono::seconds>(time.time_since_epoch());
    return formatUnixSeconds(seconds.count());
}

std::string Iso8601Date::formatUnixSeconds(std::int64_t unixSeconds) {
    const std::int64_t days = floorDivide(unixSeconds, kSecondsPerDay);
    // Stays within 0 to 86399 because the day was floored: -1 gives day -1 and second 86399,
    // written as 1969-12-31T23:59:59Z.
    const std::int64_t secondOfDay = unixSeconds - days * kSecondsPerDay;
    const CivilDate date = civilFromDays(days);
    std::string out;
    out.reserve(20);
    appendPadded(out, date.year, 4);
    out.push_back('-');
    appendPadded(out, date.month, 2);
    out.push_back('-');
    appendPadded(out, date.day, 2);
    out.push_back('T');
    appendPadded(out, secondOfDay / 3600, 2);
    out.push_back(':');
    appendPadded(out, secondOfDay / 60 % 60, 2);
    out.push_back(':');
    appendPadded(out, secondOfDay % 60, 2);
    out.push_back('Z');
    return out;
}

std::optional<std::int64_t> Iso8601Date::parseUnixSeconds(std::string_view text) {
    // The length is tested first, so the indexing here and in readDigits() stays inside the text.
    if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
        text[16] != ':' || text[19] != 'Z') {
        return std::nullopt;
    }
    const int year = readDigits(text, 0, 4);
    const int month = readDigits(text, 5, 2);
    const int day = readDigits(text, 8, 2);
    const int hour = readDigits(text, 11, 2);
    const int minute = readDigits(text, 14, 2);
    const int second = readDigits(text, 17, 2);
    // The -1 of a failed readDigits() falls below each lower bound. The month is checked before
    // daysInMonth() uses it.
    if (year < 0 || month < 1 || month > 12 || day < 1 ||
        day > static_cast<int>(daysInMonth(year, static_cast<unsigned>(month))) || hour < 0 || hour > 23 ||
        minute < 0 || minute > 59 || second < 0 || second > 59) {
        return std::nullopt;
    }
    const std::int64_t days = daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
    return days * kSecondsPerDay + hour * 3600 + minute * 60 + second;
}

std::optional<std::chrono::system_clock::time_point> Iso8601Date::parse(std::string_view text) {
    const std::optional<std::int64_t> seconds = parseUnixSeconds(text);
    if (!seconds) {
        return std::nullopt;
    }
    using Duration = std::chrono::system_clock::duration;
    // Compared in whole seconds before converting, since the clock's finer unit would overflow:
    // with nanosecond ticks the limit is 9223372036 s, in the year 2262.
    const auto limit = std::chrono::duration_cast<std::chrono::seconds>(Duration::max()).count();
    if (*seconds > limit || *seconds < -limit) {
        return std::nullopt;
    }
    return std::chrono::system_clock::time_point(std::chrono::duration_cast<Duration>(std::chrono::seconds(*seconds)));
}

}  // namespace veska
