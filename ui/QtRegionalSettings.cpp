/*
 * Takes both patterns from the locale once, at construction, and formats every later date and time
 * with them.
 */
#include "ui/QtRegionalSettings.h"

#include <QDateTime>

QString timeWithoutZone(const QString& longTimePattern) {
    QString out;
    bool quoted = false;
    // A quote flips the state and is itself kept, so a t inside quoted text survives. "HH:mm:ss
    // tttt" loses its four letters here and the blank left behind in trimmed().
    for (const QChar c : longTimePattern) {
        if (c == QLatin1Char('\'')) quoted = !quoted;
        if (!quoted && c == QLatin1Char('t')) continue;
        out += c;
    }
    return out.trimmed();
}

QtRegionalSettings::QtRegionalSettings(const QLocale& locale)
    : locale_(locale),
      datePattern_(locale.dateFormat(QLocale::ShortFormat)),
      timePattern_(timeWithoutZone(locale.timeFormat(QLocale::LongFormat))) {}

std::string QtRegionalSettings::shortDate(const CivilTime& t) const {
    return locale_.toString(QDate(t.year, t.month, t.day), datePattern_).toStdString();
}

std::string QtRegionalSettings::timeOfDay(const CivilTime& t) const {
    return locale_.toString(QTime(t.hour, t.minute, t.second), timePattern_).toStdString();
}
