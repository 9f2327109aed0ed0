#pragma once
// The desktop's regional settings for the error log: its short date format, and a time of
// day with hours, minutes and seconds but no time zone.

#include <QLocale>
#include <QString>

#include "log/RegionalSettings.h"

class QtRegionalSettings final : public RegionalSettings {
  public:
    explicit QtRegionalSettings(const QLocale& locale = QLocale::system());
    std::string shortDate(const CivilTime& t) const override;
    std::string timeOfDay(const CivilTime& t) const override;
    const QString& timePattern() const { return timePattern_; }

  private:
    QLocale locale_;
    QString datePattern_, timePattern_;
};

// The locale's long time pattern without its time-zone letters.
QString timeWithoutZone(const QString& longTimePattern);
