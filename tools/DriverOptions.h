#pragma once
// The command line of merge-run:
//   merge-run [--max-gap TEXT] [--fill TEXT] [--mean] [--dry-run [--plan-format tsv]] FOLDER
//   merge-run --help

#include <optional>
#include <string>
#include <vector>

#include "tools/PlanReport.h"

struct DriverOptions {
    std::string maxGap = "1800";
    std::string fill = "0";
    bool mean = false;
    bool dryRun = false;
    PlanFormat planFormat = PlanFormat::Text;
    bool help = false;  // --help: nothing else is read
    std::string folder;
};

// Empty on a usage error.
std::optional<DriverOptions> parseDriverOptions(const std::vector<std::string>& args);

// The folder made absolute against the working folder, "." and ".." taken out by name
// (links are not resolved), in the system's separators, and no trailing separator except
// for a root.
std::string absoluteFolder(const std::string& folder);

// The short usage shown on a usage error, and the whole help of --help.
extern const char* const kDriverUsage;
extern const char* const kDriverHelp;
