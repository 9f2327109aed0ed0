#include "tools/DriverOptions.h"

#include <filesystem>

const char* const kDriverUsage =
    "usage: merge-run [--max-gap TEXT] [--fill TEXT] [--mean] FOLDER\n";

std::optional<DriverOptions> parseDriverOptions(const std::vector<std::string>& args) {
    DriverOptions options;
    bool haveFolder = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if ((a == "--max-gap" || a == "--fill") && i + 1 < args.size()) {
            (a == "--max-gap" ? options.maxGap : options.fill) = args[++i];
        } else if (a == "--mean") {
            options.mean = true;
        } else if (a == "--") {
            if (i + 2 != args.size() || haveFolder) return std::nullopt;
            options.folder = args[++i];
            haveFolder = true;
        } else if (!a.empty() && a[0] != '-' && !haveFolder) {
            options.folder = a;
            haveFolder = true;
        } else {
            return std::nullopt;
        }
    }
    if (!haveFolder || options.folder.empty()) return std::nullopt;
    return options;
}

std::string absoluteFolder(const std::string& folder) {
    namespace fs = std::filesystem;
    std::string text = fs::absolute(fs::path(folder)).lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}
