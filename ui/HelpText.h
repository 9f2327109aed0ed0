#pragma once
// The help text that the window shows over its lists: seven empty lines, then five lines,
// every line ended by CR LF. Its wording is the program's own and is kept as it is.

#include <QString>

QString helpText();
