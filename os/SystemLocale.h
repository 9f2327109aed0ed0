#pragma once
// Dates and times as the system renders them for its user: on Windows in the user's
// regional settings; elsewhere in the C library's locale that the environment names
// (LC_ALL, then LC_TIME, then LANG), or the C locale where that one is not installed.

#include <string>

#include "os/Clock.h"

// The date in the short date format.
std::string systemShortDate(const CivilTime& t);
// The time of day, with hours, minutes and seconds.
std::string systemTimeOfDay(const CivilTime& t);
