// Starts the window: the application, the regional settings for the error log, the merge
// engine's services, and the window's start-up check.

#include <QApplication>
#include <cstdio>

#include "log/WriteErrorLog.h"
#include "merge/MergeRun.h"
#include "os/Clock.h"
#include "os/FileSystem.h"
#include "ui/DateFormatCheck.h"
#include "ui/ErrorLogFolder.h"
#include "ui/Form1.h"
#include "ui/QtRegionalSettings.h"
#include "ui/ShortDateFormat.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("sacmerge"));

    const QtRegionalSettings regional;
    FileSystem& fs = systemFileSystem();
    const std::string folder = programFolder();
    MergeServices services{
        fs, systemClock(), {errorLogFolder(folder), &fs, &systemClock(), &regional}};

    const SystemShortDateFormat dateFormat;
    // The refusal also goes to standard error, so that a start on a display nobody looks at
    // (a virtual one, a remote one) does not wait on its message box in silence.
    if (!dateFormatIsCompatible(dateFormat, QDate::currentDate()))
        std::fputs(qUtf8Printable(dateFormatRefusalForTerminal()), stderr);
    Form1 form({services, dateFormat, folder, {}});
    if (!form.startUp()) return 1;
    return QApplication::exec();
}
