#include "tools/DriverOptions.h"

#include "os/Paths.h"

const char* const kDriverUsage =
    "usage: merge-run [--max-gap TEXT] [--fill TEXT] [--mean] [--dry-run [--plan-format tsv]]"
    " FOLDER\n"
    "       merge-run --help\n";

const char* const kDriverHelp =
    "usage: merge-run [--max-gap TEXT] [--fill TEXT] [--mean] [--dry-run [--plan-format tsv]]"
    " FOLDER\n"
    "\n"
    "Joins the consecutive SAC segments of each trace in FOLDER and in each of its direct\n"
    "sub-folders into one file per trace, as the window's \"Merge\" does: the first segment's\n"
    "file is rewritten with the joined trace and the appended segments' files are deleted.\n"
    "Back up your files first, or look at the plan with --dry-run.\n"
    "\n"
    "Options (the texts are read as the window reads its text boxes):\n"
    "  --max-gap TEXT     segments join when the gap between them is shorter than this many\n"
    "                     seconds (default 1800; zero or less means 300)\n"
    "  --fill TEXT        the value that fills a gap (default 0)\n"
    "  --mean             fill each gap with the mean level of the two traces instead\n"
    "  --dry-run          print what a run would do and change nothing: the file that will\n"
    "                     hold each output trace, the files joined into it, each gap filled\n"
    "                     or overlap cut back, and the files that stay as they are\n"
    "  --plan-format tsv  with --dry-run: one tab-separated line per join, for scripts\n"
    "  --help             show this help\n"
    "\n"
    "A run prints its progress lines and then \"status: \" and the final status. Where\n"
    "standard error is a terminal, a long run also shows a progress line there.\n"
    "\n"
    "Exit status:\n"
    "  0  the run completed (with --dry-run: it would complete)\n"
    "  1  the run failed, or would fail: the reason is the status line, or the end of the\n"
    "     preview, and a real run also appends it to Zerror.txt beside merge-run\n"
    "  2  the command line is wrong\n"
    "\n"
    "Example:\n"
    "  merge-run --dry-run --max-gap 60 --fill 0 recordings/day1\n"
    "  merge-run --max-gap 60 --fill 0 recordings/day1\n";

std::optional<DriverOptions> parseDriverOptions(const std::vector<std::string>& args) {
    DriverOptions options;
    bool haveFolder = false, haveFormat = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if ((a == "--max-gap" || a == "--fill") && i + 1 < args.size()) {
            (a == "--max-gap" ? options.maxGap : options.fill) = args[++i];
        } else if (a == "--mean") {
            options.mean = true;
        } else if (a == "--dry-run") {
            options.dryRun = true;
        } else if (a == "--plan-format" && i + 1 < args.size()) {
            if (args[++i] != "tsv" && args[i] != "text") return std::nullopt;
            options.planFormat = args[i] == "tsv" ? PlanFormat::Tsv : PlanFormat::Text;
            haveFormat = true;
        } else if (a == "--help" || a == "-h") {
            DriverOptions help;
            help.help = true;
            return help;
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
    // The plan is printed only by a dry run; a real run prints its progress lines.
    if (haveFormat && !options.dryRun) return std::nullopt;
    if (!haveFolder || options.folder.empty()) return std::nullopt;
    return options;
}

std::string absoluteFolder(const std::string& folder) {
    std::string text = absolutePath(folder);
    while (text.size() > 1 && isPathSeparator(text.back()) && !isRootPath(text)) text.pop_back();
    return text;
}
