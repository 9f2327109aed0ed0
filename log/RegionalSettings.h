#pragma once
// The machine's short date and time formats, as the error log renders them. The window
// supplies the desktop locale's, the headless driver the system's (SystemRegionalSettings);
// tests use fixed patterns.

#include <string>

#include "os/Clock.h"

class RegionalSettings {
  public:
    virtual ~RegionalSettings() = default;
    virtual std::string shortDate(const CivilTime& t) const = 0;
    virtual std::string timeOfDay(const CivilTime& t) const = 0;  // hours, minutes, seconds
};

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

// As the operating system renders dates and times for its user (os/SystemLocale.h).
class SystemRegionalSettings final : public RegionalSettings {
  public:
    std::string shortDate(const CivilTime& t) const override;
    std::string timeOfDay(const CivilTime& t) const override;
};
