/*
 * Chooses the log's folder from the file layout around the program, with the program's own folder
 * as the fallback when Qt names no data location.
 */
#include "ui/ErrorLogFolder.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

std::string errorLogFolder(const std::string& programFolder) {
    const QDir bin(QString::fromStdString(programFolder));
    // A folder named bin without the menu entry counts as not installed.
    const bool installed =
        bin.dirName() == QLatin1String("bin") &&
        QFileInfo(bin.filePath(QStringLiteral("../share/applications/sacmerge.desktop"))).isFile();
    if (!installed) return programFolder;
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (data.isEmpty()) return programFolder;
    const QString folder = data + QStringLiteral("/sacmerge");
    QDir().mkpath(folder);
    return folder.toStdString();
}
