/*
 * Joins adjacent literals into one QString at compile time; a sentence split over two literals
 * stays one line of text, since only \r\n ends a line.
 */
#include "ui/HelpText.h"

QString helpText() {
    return QStringLiteral(
        "\r\n\r\n\r\n\r\n\r\n\r\n\r\n"
        "Browse any writeable device on your PC and select location of files will be "
        "processed.\r\n"
        "Click on \"List SAC Files\" button for detect and list SAC files in current "
        "directory and one level down sub directories.\r\n"
        "\r\n"
        "*** Please bacak up yours files befor clik on \"Merge\" button. ***\r\n"
        "The program overwrites on firt segment of trace file and deletes all other "
        "segments after merged. \r\n");
}
