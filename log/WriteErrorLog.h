#pragma once
// The append-only error log "Zerror.txt" in the program folder. Writing it never disturbs
// the caller: whatever fails inside is passed over in silence.

#include <string>

#include "log/RegionalSettings.h"
#include "os/Clock.h"
#include "os/ProgramFolder.h"

class FileSystem;

struct ErrorLog {
    std::string programFolder;
    FileSystem* fs = nullptr;
    const Clock* clock = nullptr;
    const RegionalSettings* regional = nullptr;
};

// Appends "<message> -> <short date> -> <time>" and CR LF.
void WriteErrorLog(const ErrorLog& log, const std::string& message) noexcept;

// The log file's full name: the program folder, the system's separator and "Zerror.txt".
std::string errorLogPath(const ErrorLog& log);
