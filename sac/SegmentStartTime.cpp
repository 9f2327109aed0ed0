/*
 * Converts header reference times to seconds since 1970 and such seconds to text. SegmentStartTime
 * splits the day of the year with JulianToMonthDay, which also rewrites the header's year, then
 * checks the result against the Gregorian calendar and counts days with daysFromCivil.
 * formatKeyTime runs the same day arithmetic backwards. Both count years from 1 March, which puts
 * the leap day at the end of a year.
 */
#include "sac/SegmentStartTime.h"

#include <cstdio>
#include <limits>

#include "os/Failure.h"

void JulianToMonthDay(std::int32_t& day, std::int32_t& month, std::int32_t& year,
                      std::int32_t dayOfYear) {
    int lengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The test may come before the year is normalised: 1900 and 100 are multiples of 4, so adding
    // them leaves the remainder alone. Year 24 becomes 1924, then 2024.
    if (year % 4 == 0) lengths[1] = 29;
    if (year < 1900) year += 1900;
    if (year < 1970) year += 100;
    if (dayOfYear < std::numeric_limits<std::int16_t>::min() ||
        dayOfYear > std::numeric_limits<std::int16_t>::max())
        throw Failure("day of year " + std::to_string(dayOfYear) +
                      " is outside the range -32768 to 32767");
    std::int32_t d = dayOfYear;
    int m = 1;
    // The bound on m keeps the index inside lengths and lets the month end at 13. Day 60 of 2023
    // gives 60 - 31 = 29, then 29 - 28 = 1, so 1 March. Zero or a negative day stays in month 1,
    // for the caller to refuse.
    while (m <= 12 && d > lengths[m - 1]) {
        d -= lengths[m - 1];
        ++m;
    }
    month = m;
    day = d;
}

namespace {

// Days from 1970-01-01 to the given proleptic Gregorian date.
std::int64_t daysFromCivil(std::int64_t y, int m, int d) {
    // January and February count to the year before. For 1970-01-01, y is 1969, era 4, yoe 369,
    // doy 306 and doe 135080, and 4 * 146097 + 135080 - 719468 = 0.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

bool isGregorianLeap(std::int64_t y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int daysInMonth(std::int64_t y, int m) {
    static const int lengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && isGregorianLeap(y) ? 29 : lengths[m - 1];
}

}  // namespace

DateTime SegmentStartTime(SacHeaderRecord& slot, const std::string& path) {
    std::int32_t day = 0, month = 0;
    try {
        JulianToMonthDay(day, month, slot[sac::nzyear], slot[sac::nzjday]);
    } catch (const Failure& failure) {
        throw Failure("cannot take the start time of " + path + ": " + failure.what());
    }
    // Read only after JulianToMonthDay, so that this is the normalised year.
    const std::int32_t year = slot[sac::nzyear], hour = slot[sac::nzhour],
                       minute = slot[sac::nzmin], second = slot[sac::nzsec];
    // The month must be tested before daysInMonth is called, which would read past its table for
    // month 13.
    const bool valid = year >= 0 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 &&
                       day <= daysInMonth(year, month) && hour >= 0 && hour <= 23 && minute >= 0 &&
                       minute <= 59 && second >= 0 && second <= 59;
    if (!valid) {
        char text[96];
        std::snprintf(text, sizeof text, "%04d.%02d.%02d %02d:%02d:%02d", year, month, day, hour,
                      minute, second);
        throw Failure("cannot take the start time of " + path + ": " + text + " (nzyear " +
                      std::to_string(year) + ", nzjday " + std::to_string(slot[sac::nzjday]) +
                      ") is not a valid date and time");
    }
    return daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
}

std::string formatKeyTime(DateTime t) {
    // Rounds down before 1970 too, so that secs stays within 0 to 86399: t = -1 gives day -1 and
    // second 86399, which is 23:59:59.
    std::int64_t days = t >= 0 ? t / 86400 : (t - 86399) / 86400;
    std::int64_t secs = t - days * 86400;
    // Civil date from days since 1970-01-01.
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const std::int64_t doe = days - era * 146097;
    // The corrections take out the leap days passed so far, so that 365 divides evenly into years:
    // doe 135080 gives 134991 / 365 = 369.
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    const std::int64_t y = yoe + era * 400 + (m <= 2);
    if (y < 0 || y > 9999) {
        char text[128];
        std::snprintf(text, sizeof text, "%04lld%02d%02d%02lld%02lld%02lld",
                      static_cast<long long>(y), m, d, static_cast<long long>(secs / 3600),
                      static_cast<long long>(secs / 60 % 60), static_cast<long long>(secs % 60));
        return text;
    }
    // Four-digit years, the only ones a recognised file has, without the formatter's cost.
    std::string text(14, '0');
    // Fills exactly the given number of digits from the right, so 7 in two digits is "07". It has
    // no room for a sign or a fifth digit, which is why other years went to snprintf above.
    auto put = [&](std::size_t at, std::int64_t value, int digits) {
        for (int k = digits - 1; k >= 0; --k, value /= 10)
            text[at + static_cast<std::size_t>(k)] = static_cast<char>('0' + value % 10);
    };
    put(0, y, 4);
    put(4, m, 2);
    put(6, d, 2);
    put(8, secs / 3600, 2);
    put(10, secs / 60 % 60, 2);
    put(12, secs % 60, 2);
    return text;
}
