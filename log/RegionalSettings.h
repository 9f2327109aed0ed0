#pragma once
// The machine's short date and time formats, as the error log renders them. The window
// supplies the desktop locale's, the headless driver the system's (SystemRegionalSettings);
// tests use fixed patterns (testing/PatternRegionalSettings.h).

#include <string>

#include "os/Clock.h"

class RegionalSettings {
  public:
    virtual ~RegionalSettings() = default;
    virtual std::string shortDate(const CivilTime& t) const = 0;
    virtual std::string timeOfDay(const CivilTime& t) const = 0;  // hours, minutes, seconds
};

// As the operating system renders dates and times for its user (os/SystemLocale.h).
class SystemRegionalSettings final : public RegionalSettings {
  public:
    std::string shortDate(const CivilTime& t) const override;
    std::string timeOfDay(const CivilTime& t) const override;
};
