#pragma once
// Fixed short date and time formats for the error log, so that what a run logs can be known
// in advance whatever machine it runs on: the tests', the fuzzers' and the benchmark's.

#include <string>
#include <utility>

#include "log/RegionalSettings.h"

// Renders with patterns of the letters yyyy, yy, MM, M, dd, d, HH, H, hh, h, mm, m, ss, s,
// AP (AM or PM); any other character stands for itself.
class PatternRegionalSettings final : public RegionalSettings {
  public:
    explicit PatternRegionalSettings(std::string datePattern = "dd.MM.yyyy",
                                     std::string timePattern = "HH:mm:ss")
        : datePattern_(std::move(datePattern)), timePattern_(std::move(timePattern)) {}
    std::string shortDate(const CivilTime& t) const override;
    std::string timeOfDay(const CivilTime& t) const override;

  private:
    std::string datePattern_, timePattern_;
};

std::string renderPattern(const std::string& pattern, const CivilTime& t);
