/*
 * Renders a given day with the separator found in a short date pattern and accepts the format only
 * when a "." shows up in the result. The refusal text exists once, and the terminal form is
 * derived from it.
 */
#include "ui/DateFormatCheck.h"

#include "ui/ShortDateFormat.h"

QString dateSeparator(const QString& shortDatePattern) {
    for (const QChar c : shortDatePattern)
        if (!c.isLetter() && c != QLatin1Char('\'')) return QString(c);
    return QString();
}

QString renderDate(const QDate& date, const QString& separator) {
    const auto two = [](int n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); };
    return QStringLiteral("%1").arg(date.year(), 4, 10, QLatin1Char('0')) + separator +
           two(date.month()) + separator + two(date.day());
}

bool dateFormatIsCompatible(const ShortDateFormat& format, const QDate& today) {
    // A pattern without a separator renders as bare digits, such as 20240305, and so fails.
    return renderDate(today, dateSeparator(format.pattern())).contains(QLatin1Char('.'));
}

QString dateFormatMessage() {
    return QStringLiteral(
        "Date format is not compatible!...\r\n"
        "Date format must be \r\n"
        "     < yyyy.mm.dd hh:mm:ss >\r\n"
        "Open Control Panel and change your Local Parameters.");
}

QString dateFormatRefusalForTerminal() {
    return QStringLiteral("sacmerge: ") +
           dateFormatMessage().replace(QStringLiteral("\r\n"), QStringLiteral("\n")) +
           QLatin1Char('\n');
}
