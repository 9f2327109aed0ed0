// Starts the window: the application, the regional settings for the error log, the merge
// engine's services, and the window's start-up check.

#include <QApplication>

#include "log/WriteErrorLog.h"
#include "merge/MergeRun.h"
#include "os/Clock.h"
#include "os/FileSystem.h"
#include "ui/Form1.h"
#include "ui/QtRegionalSettings.h"
#include "ui/ShortDateFormat.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("sacmerge"));

    const QtRegionalSettings regional;
    FileSystem& fs = systemFileSystem();
    const std::string folder = programFolder();
    MergeServices services{fs, systemClock(), {folder, &fs, &systemClock(), &regional}};

    const SystemShortDateFormat dateFormat;
    Form1 form({services, dateFormat, folder, {}});
    if (!form.startUp()) return 1;
    return QApplication::exec();
}
