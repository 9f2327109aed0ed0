#pragma once
// The reference time of a segment as a calendar date-time to the whole second, built from
// nzyear, nzjday, nzhour, nzmin and nzsec. nzmsec is left to the merge engine. The value is
// a count of seconds from 1970-01-01 00:00:00, with no time zone.

#include <cstdint>
#include <string>

#include "sac/SacHeaderRecord.h"

using DateTime = std::int64_t;

// Splits a day of the year into month and day, normalising a two-digit year in place
// (below 1900: +1900, then below 1970: +100). Every year divisible by 4 is a leap year.
// Day 366 of a common year gives month 13, day 1.
void JulianToMonthDay(std::int32_t& day, std::int32_t& month, std::int32_t& year,
                      std::int32_t dayOfYear);

// Normalises the slot's nzyear in place and returns the start time. A start that names no
// valid date-time (month 13, nzhour above 23, nzmin above 59, nzsec outside 0 to 59, a
// negative field) is a Failure naming the file.
DateTime SegmentStartTime(SacHeaderRecord& slot, const std::string& path);

// "yyyymmddhhnnss".
std::string formatKeyTime(DateTime t);
