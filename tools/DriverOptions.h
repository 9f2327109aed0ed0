#pragma once
// The command line of merge-run:
//   merge-run [OPTIONS] FOLDER...
//   merge-run --help | --version | --tsv-heading
// Options may come before, between or after the folders, as "--max-gap 60" or
// "--max-gap=60"; after "--" every argument is a folder.

#include <optional>
#include <string>
#include <vector>

#include "tools/PlanReport.h"

enum class Verbosity { Quiet, Normal, Verbose };
enum class ProgressChoice { WhereTerminal, Always, Never };
enum class DriverAction { Run, Help, Version, TsvHeading };

struct DriverOptions {
    DriverAction action = DriverAction::Run;
    std::string maxGap = "1800";
    std::string fill = "0";
    bool mean = false;
    bool dryRun = false;
    PlanFormat planFormat = PlanFormat::Text;
    bool heading = true;
    bool keepGoing = false;
    std::optional<std::string> errorLog;
    ProgressChoice progress = ProgressChoice::WhereTerminal;
    Verbosity verbosity = Verbosity::Normal;
    std::vector<std::string> folders;
};

struct ParsedCommandLine {
    DriverOptions options;
    std::string error;  // what is wrong with the command line; empty when nothing is
};

ParsedCommandLine parseDriverOptions(const std::vector<std::string>& args);

// What the command line's number texts are read as where that is not the number as
// written, one sentence each: "--max-gap 'ten' has no leading number: 300 s is used, as the
// window does".
std::vector<std::string> numberWarnings(const DriverOptions& options);

// The settings a run goes with, in one line.
std::string settingsLine(const DriverOptions& options, int workFolders,
                         const std::string& errorLog);

// "merge-run 1.0.0", the version of the build.
std::string driverVersion();
// The whole help of --help, and the usage shown after a usage error.
std::string driverHelp();
extern const char* const kDriverUsage;
