#pragma once
// The start-up check of the date format. Segment start times pass through date texts in
// year.month.day form that the machine's own date parsing reads back, so the program only
// runs where the date separator is ".".

#include <QDate>
#include <QString>

class ShortDateFormat;

// The first character of the pattern that is neither a pattern letter nor a quote; ""
// when there is none.
QString dateSeparator(const QString& shortDatePattern);

// yyyy<separator>MM<separator>dd, the separator taken literally.
QString renderDate(const QDate& date, const QString& separator);

// True when the date rendered with the machine's separator holds a ".".
bool dateFormatIsCompatible(const ShortDateFormat& format, const QDate& today);

// The four lines of the refusal, joined by CR LF.
QString dateFormatMessage();

// The refusal as the window also tells it on standard error: "sacmerge: ", then the
// message's lines, each ended by "\n".
QString dateFormatRefusalForTerminal();
