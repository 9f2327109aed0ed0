#pragma once
// The append-only error log "Zerror.txt" in the program folder, or at a place of its own.
// Writing it never disturbs the caller: whatever fails inside is passed over, and told only
// to whoever asked to hear of it.

#include <functional>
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
    // The log's full name, where it is not "Zerror.txt" in the program folder.
    std::string path = {};
    // Told of an entry that could not be written: the log's full name and why.
    std::function<void(const std::string& path, const std::string& why)> unwritten = {};
};

// Appends "<message> -> <short date> -> <time>" and CR LF.
void WriteErrorLog(const ErrorLog& log, const std::string& message) noexcept;

// The log file's full name: its own path, or the program folder, the system's separator
// and "Zerror.txt".
std::string errorLogPath(const ErrorLog& log);
