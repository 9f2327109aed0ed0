// Checks the regional settings as the window does when it starts, with no window: where the
// window would refuse them, says so on standard error as the window does and exits with 1;
// otherwise exits with 0. The run recipe runs it first where nobody would see the window's
// message box, on a virtual display.

#include <QCoreApplication>
#include <cstdio>

#include "ui/DateFormatCheck.h"
#include "ui/ShortDateFormat.h"

int main(int argc, char** argv) {
    // The application object takes the locale from the environment as the window's does.
    const QCoreApplication app(argc, argv);
    if (dateFormatIsCompatible(SystemShortDateFormat(), QDate::currentDate())) return 0;
    std::fputs(qUtf8Printable(dateFormatRefusalForTerminal()), stderr);
    return 1;
}
