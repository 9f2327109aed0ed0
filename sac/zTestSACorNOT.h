#pragma once
// Tells SAC files from other files by the plausibility of the reference date and time in
// the header: nzyear 1971 to the current year, nzjday 1 to 366, nzhour 0 to 24, nzmin 0 to
// 59. Only those four integers are read, so other kinds of file stay cheap to pass over.

#include <cstddef>
#include <string>

#include "log/WriteErrorLog.h"

class Folder;

// What the line in the error log about a file that cannot be read begins with, before the
// description.
inline constexpr const char* kRecognitionLogPrefix = "ztestSACorNot ";
// The recognition rule on the first `bytes` bytes of a file's header: false when they end
// before the four fields do.
bool plausibleReferenceTime(const unsigned char* header, std::size_t bytes, int currentYear);

// True for the file `name` of an open folder, opened through its handle, when it is a SAC
// file. A failure to open or read is logged (kRecognitionLogPrefix and the description) and
// answers false; a file too short to hold the four fields is not SAC.
bool zTestSACorNOT(const Folder& folder, const std::string& name, const Clock& clock,
                   const ErrorLog& log);
