#pragma once
// Tells SAC files from other files by the plausibility of the reference date and time in
// the header: nzyear 1971 to the current year, nzjday 1 to 366, nzhour 0 to 24, nzmin 0 to
// 59. Only those four integers are read, so other kinds of file stay cheap to pass over.

#include <string>

#include "log/WriteErrorLog.h"

class FileSystem;

// True for a SAC file. A failure to open or read is logged ("ztestSACorNot " and the
// description) and answers false; a file too short to hold the four fields is not SAC.
bool zTestSACorNOT(FileSystem& fs, const Clock& clock, const ErrorLog& log,
                   const std::string& fileADI);
