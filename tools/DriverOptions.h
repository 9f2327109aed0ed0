#pragma once
// The command line of merge-run:  merge-run [--max-gap TEXT] [--fill TEXT] [--mean] FOLDER

#include <optional>
#include <string>
#include <vector>

struct DriverOptions {
    std::string maxGap = "1800";
    std::string fill = "0";
    bool mean = false;
    std::string folder;
};

// Empty on a usage error.
std::optional<DriverOptions> parseDriverOptions(const std::vector<std::string>& args);

// The folder made absolute against the working folder, "." and ".." taken out by name
// (links are not resolved) and no trailing "/" except for the root.
std::string absoluteFolder(const std::string& folder);

extern const char* const kDriverUsage;
