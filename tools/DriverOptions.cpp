/*
 * Turns the argument list into DriverOptions and at most one error text, and words the settings
 * back for the user. parseDriverOptions walks the arguments once, keeps the first error it meets,
 * and checks how options combine only after the walk, when their order no longer matters. The
 * maximum gap and the fill stay texts in the options; numberWarnings and settingsLine read them
 * later, so a text such as "ten" gives a warning there and no usage error. leadingNumberEnd has to
 * stop where readLeadingNumber stops, or the warnings would quote the wrong rest.
 */
#include "tools/DriverOptions.h"

#include "merge/Numbers.h"
#include "os/Paths.h"

#ifndef SACMERGE_VERSION
#error "the build names the version"
#endif

const char* const kDriverUsage =
    "usage: merge-run [OPTIONS] FOLDER...\n"
    "       merge-run --help | --version | --tsv-heading\n";

std::string driverVersion() {
    return std::string("merge-run ") + SACMERGE_VERSION;
}

std::string driverHelp() {
    return std::string(kDriverUsage) +
           "\n"
           "Joins the consecutive SAC segments of each trace in each FOLDER and in each of\n"
           "its direct sub-folders into one file per trace, as the window's \"Merge\" does:\n"
           "the first segment's file is rewritten with the joined trace and the appended\n"
           "segments' files are deleted. Back up your files first, or look at the plan\n"
           "with --dry-run.\n"
           "\n"
           "Merging (the texts are read as the window reads its text boxes):\n"
           "  --max-gap TEXT      segments join when the gap between them is shorter than\n"
           "                      this many seconds (default 1800; zero or less means 300)\n"
           "  --fill TEXT         the value that fills a gap (default 0)\n"
           "  --mean              fill each gap with the mean level of the two traces\n"
           "  --keep-going        after a folder that fails, go on with the next one\n"
           "  --error-log FILE    append failures to FILE (default: $SACMERGE_ERROR_LOG,\n"
           "                      or Zerror.txt beside merge-run)\n"
           "\n"
           "Previewing:\n"
           "  --dry-run           print what a run would do, and change nothing\n"
           "  --plan-format FORMAT\n"
           "                      with --dry-run: text (the default), or tsv for one\n"
           "                      tab-separated line per join and per folder\n"
           "  --no-heading        with tsv: leave out the heading line\n"
           "  --tsv-heading       print the heading line of the tsv plan, and end\n"
           "\n"
           "Output:\n"
           "  -q, --quiet         print only failures, warnings and the plan of --dry-run\n"
           "  -v, --verbose       also say the settings used and name every file not taken\n"
           "  --progress          show the progress line on standard error from the start,\n"
           "                      even where that is not a terminal\n"
           "  --no-progress       never show the progress line\n"
           "  -V, --version       print the version, and end\n"
           "  -h, --help          print this help, and end\n"
           "  --                  take the arguments after it as folders, even those that\n"
           "                      begin with \"-\"\n"
           "\n"
           "A run prints the progress lines of the window's log and, at the end of each\n"
           "folder, a line that names it and says what became of it. A failure also goes\n"
           "to standard error as \"merge-run: FOLDER: reason\" and, but for --dry-run, to\n"
           "the error log. Files left out (big-endian SAC, empty or unreadable .sac files,\n"
           "deeper folders) are named on standard error.\n"
           "\n"
           "Exit status:\n"
           "  0    the run completed (with --dry-run: it would complete)\n"
           "  1    a folder failed (or would fail), or the output could not be written\n"
           "  2    the command line is wrong\n"
           "  130  interrupted (Ctrl-C): what was merged is kept, nothing is half done\n"
           "Run by xargs, a failing merge-run makes xargs exit with 123; GNU parallel exits\n"
           "with the number of runs that failed.\n"
           "\n"
           "Examples:\n"
           "  merge-run --dry-run --max-gap 60 recordings/day1\n"
           "  merge-run --max-gap 60 recordings/day1\n"
           "  merge-run --keep-going --max-gap 60 archive/*\n"
           "\n" +
           driverVersion() + "\n";
}

namespace {

// One row per option. shortName is null for an option without a short form, and takesValue decides
// whether the parser may use up the next argument.
struct Option {
    const char* name;
    const char* shortName;
    bool takesValue;
};

constexpr Option kOptions[] = {
    {"--max-gap", nullptr, true},      {"--fill", nullptr, true},
    {"--mean", nullptr, false},        {"--keep-going", nullptr, false},
    {"--error-log", nullptr, true},    {"--dry-run", nullptr, false},
    {"--plan-format", nullptr, true},  {"--no-heading", nullptr, false},
    {"--tsv-heading", nullptr, false}, {"--quiet", "-q", false},
    {"--verbose", "-v", false},        {"--progress", nullptr, false},
    {"--no-progress", nullptr, false}, {"--version", "-V", false},
    {"--help", "-h", false},
};

// Finds an option by its long or short form, or gives null. The null test on shortName has to come
// before the comparison, as a std::string may not be compared with a null pointer. The result
// points into the constant table and so stays valid.
const Option* optionNamed(const std::string& name) {
    for (const Option& option : kOptions)
        if (name == option.name || (option.shortName && name == option.shortName)) return &option;
    return nullptr;
}

std::string inQuotes(const std::string& text) {
    return "'" + text + "'";
}

}  // namespace

ParsedCommandLine parseDriverOptions(const std::vector<std::string>& args) {
    ParsedCommandLine parsed;
    DriverOptions& options = parsed.options;
    bool formatGiven = false, headingOff = false, onlyFolders = false;
    std::string format;
    // Positions, counted from 1, of folders given as empty text. They become an error only after
    // the walk, and only the first is named: "a", "" and "b" give "FOLDER 2 of 3 is empty text".
    std::vector<std::size_t> emptyFolders;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // A lone "-" is taken as a folder, as is empty text, which optionNamed would otherwise
        // report as an unknown option.
        if (onlyFolders || arg.empty() || arg == "-" || arg[0] != '-') {
            // Noted before the push, so the size plus 1 is the position this folder is about to
            // take.
            if (arg.empty()) emptyFolders.push_back(options.folders.size() + 1);
            options.folders.push_back(arg);
            continue;
        }
        if (arg == "--") {
            onlyFolders = true;
            continue;
        }
        // "--name=value", the GNU form.
        const std::size_t equals = arg.rfind("--", 0) == 0 ? arg.find('=') : std::string::npos;
        // Without an "=" the end is npos and the whole argument is the name. Only arguments that
        // begin with "--" are split, so "-q=1" is looked up whole and is unknown.
        const std::string name = arg.substr(0, equals);
        const Option* option = optionNamed(name);
        if (option == nullptr) {
            // The first error stays and the walk goes on, because a later --help or --version
            // still has to be seen to win over it.
            if (parsed.error.empty()) parsed.error = "unknown option " + name;
            continue;
        }
        // From here on the long name stands for both forms, so the chain below need not know "-q",
        // "-v", "-V" or "-h".
        const std::string canonical = option->name;
        std::string value;
        if (option->takesValue) {
            if (equals != std::string::npos) {
                // Split at the first "=": "--fill=a=b" gives "a=b", and "--fill=" gives an empty
                // value, which counts as given.
                value = arg.substr(equals + 1);
            } else if (i + 1 < args.size()) {
                // The next argument is the value whatever it looks like, so "--fill --mean" makes
                // "--mean" the fill text and leaves the mean off; numberWarning points that out.
                // The index moves on so that the value is not parsed again.
                value = args[++i];
            } else {
                if (parsed.error.empty()) parsed.error = canonical + " needs a value";
                continue;
            }
        } else if (equals != std::string::npos) {
            if (parsed.error.empty()) parsed.error = canonical + " takes no value";
            continue;
        }
        if (canonical == "--max-gap") {
            // Plain assignment: when an option is repeated, the last one holds.
            options.maxGap = value;
        } else if (canonical == "--fill") {
            options.fill = value;
        } else if (canonical == "--mean") {
            options.mean = true;
        } else if (canonical == "--keep-going") {
            options.keepGoing = true;
        } else if (canonical == "--error-log") {
            // An empty name is refused here, so in a command line without an error errorLog is
            // either unset or holds a name.
            if (value.empty() && parsed.error.empty())
                parsed.error = "--error-log needs a file name";
            options.errorLog = value;
        } else if (canonical == "--dry-run") {
            options.dryRun = true;
        } else if (canonical == "--plan-format") {
            formatGiven = true;
            // Only kept here and checked after the walk: the last format given is the one that
            // counts, and --help can still win over a bad one.
            format = value;
        } else if (canonical == "--no-heading") {
            headingOff = true;
        } else if (canonical == "--tsv-heading") {
            // The three actions rank the same in whatever order they are given: help over version
            // over the tsv heading. This one therefore replaces only Run, while --version gives
            // way to Help alone.
            if (options.action == DriverAction::Run) options.action = DriverAction::TsvHeading;
        } else if (canonical == "--quiet") {
            options.verbosity = Verbosity::Quiet;
        } else if (canonical == "--verbose") {
            options.verbosity = Verbosity::Verbose;
        } else if (canonical == "--progress") {
            options.progress = ProgressChoice::Always;
        } else if (canonical == "--no-progress") {
            options.progress = ProgressChoice::Never;
        } else if (canonical == "--version") {
            if (options.action != DriverAction::Help) options.action = DriverAction::Version;
        } else if (canonical == "--help") {
            options.action = DriverAction::Help;
        }
    }
    // --help and --version answer whatever else the command line holds.
    if (options.action == DriverAction::Help || options.action == DriverAction::Version) {
        parsed.error.clear();
        return parsed;
    }
    // An error from the walk comes before those of the combination checks, which could otherwise
    // replace it.
    if (!parsed.error.empty()) return parsed;
    if (formatGiven) {
        // Checked before the return for --tsv-heading, so an unknown format is an error there too.
        if (format != "text" && format != "tsv") {
            parsed.error =
                "--plan-format " + inQuotes(format) + " is not a plan format: text or tsv";
            return parsed;
        }
        options.planFormat = format == "tsv" ? PlanFormat::Tsv : PlanFormat::Text;
    }
    options.heading = !headingOff;
    // Printing the heading needs no folder and no --dry-run, so it leaves before the checks that
    // ask for them.
    if (options.action == DriverAction::TsvHeading) return parsed;
    // The plan is printed only by a dry run; a real run prints its progress lines.
    if (formatGiven && !options.dryRun)
        parsed.error = "--plan-format needs --dry-run";
    else if (headingOff && options.planFormat != PlanFormat::Tsv)
        parsed.error = "--no-heading needs --plan-format tsv";
    else if (options.folders.empty())
        parsed.error = "no FOLDER given";
    else if (!emptyFolders.empty())
        parsed.error = options.folders.size() == 1
                           ? std::string("the FOLDER is empty text")
                           : "FOLDER " + std::to_string(emptyFolders.front()) + " of " +
                                 std::to_string(options.folders.size()) + " is empty text";
    return parsed;
}

namespace {

// Where the window's reading of a leading number ends: blanks, an optional sign, digits
// with at most one ".", an optional exponent. Empty when the text holds no leading number.
std::optional<std::size_t> leadingNumberEnd(const std::string& text) {
    // Works on positions only and converts nothing. For " -1.5e3 s" it passes the blank, the sign,
    // "1.5" and "e3" and returns 7, the index of the blank before "s".
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    // Holds its own bounds check, so it may be asked about the position just past the end.
    const auto digit = [&](std::size_t k) {
        return k < text.size() && text[k] >= '0' && text[k] <= '9';
    };
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    // Counts the digits on both sides of the point together: "5." and ".5" are numbers, while "."
    // and "-" alone are not.
    std::size_t digits = 0;
    while (digit(i)) ++i, ++digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (digit(i)) ++i, ++digits;
    }
    if (digits == 0) return std::nullopt;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        // The exponent is tried on a second index and taken over only when a digit follows. "1e+"
        // therefore ends after the "1", and "e+" is left as the rest.
        std::size_t k = i + 1;
        if (k < text.size() && (text[k] == '+' || text[k] == '-')) ++k;
        if (digit(k)) {
            while (digit(k)) ++k;
            i = k;
        }
    }
    return i;
}

// True for empty text as well, where there is no character to find.
bool onlyBlanks(const std::string& text) {
    return text.find_first_not_of(" \t") == std::string::npos;
}

// One option's text; fallback is what the window uses where the text gives no number
// (or, for the maximum gap, none above 0).
std::optional<std::string> numberWarning(const std::string& option, const std::string& text,
                                         const std::string& unit, bool mustBePositive,
                                         const std::string& fallback) {
    const std::optional<float> value = readLeadingNumber(text);
    if (!value) return std::nullopt;  // beyond a number's range: the run fails, saying so
    // The unit brings its own leading blank: " s" gives "300 s is used", and the empty unit of the
    // fill gives "0 is used".
    const std::string used = fallback + unit + " is used, as the window does";
    const std::string head = option + " " + inQuotes(text);
    // A value that is itself an option was most likely meant as one.
    const std::string meant =
        optionNamed(text.substr(0, text.find('=')))
            ? "; " + inQuotes(text) + " is the text of " + option + " here, not an option"
            : "";
    const std::optional<std::size_t> end = leadingNumberEnd(text);
    // Text without a number is dealt with first, because below this point the end is dereferenced
    // and the value is quoted as what the text reads as.
    if (!end) {
        if (onlyBlanks(text)) return head + " is empty: " + used + meant;
        return head + " has no leading number: " + used + meant;
    }
    // Shows the number itself and not the spelling: "60.0" is quoted as 60.
    const std::string reads = shortestText(*value);
    const std::string rest = text.substr(*end);
    // "-5" for the maximum gap ends here with "reads as -5, which is not above 0" and the
    // fallback. This comes before the look at the rest, so "-5x" gets this warning and not the one
    // about "x".
    if (mustBePositive && !(*value > 0))
        return head + " reads as " + reads + ", which is not above 0: " + used;
    // Trailing blanks are no reason to warn: "60 " passes silently, while "60s" is told to read as
    // 60 s with 's' left over.
    if (!onlyBlanks(rest))
        return head + " reads as " + reads + unit + ": the window reads the leading number and " +
               "leaves the rest (" + inQuotes(rest) + ")";
    return std::nullopt;
}

}  // namespace

std::vector<std::string> numberWarnings(const DriverOptions& options) {
    std::vector<std::string> warnings;
    // The fallbacks "300" and "0" only word the warnings. The 300 also stands in settingsLine and
    // in the help text, and the three must change together. The fill may be zero or negative, so
    // it does not ask for a positive value.
    for (const auto& warning : {numberWarning("--max-gap", options.maxGap, " s", true, "300"),
                                numberWarning("--fill", options.fill, "", false, "0")})
        if (warning) warnings.push_back(*warning);
    return warnings;
}

// errorLog is the log the caller settled on; options.errorLog may be unset when the option was not
// given. workFolders is the caller's count as well and is shown beside the number of folders
// given: "2 folders with their direct sub-folders, 5 work folders".
std::string settingsLine(const DriverOptions& options, int workFolders,
                         const std::string& errorLog) {
    const std::optional<float> gap = readLeadingNumber(options.maxGap);
    const std::optional<float> fill = readLeadingNumber(options.fill);
    const std::size_t given = options.folders.size();
    std::string line =
        driverVersion() + ": " + (options.dryRun ? "previewing " : "merging ") +
        (given == 1 ? "1 folder with its" : std::to_string(given) + " folders with their") +
        " direct sub-folders, " + std::to_string(workFolders) +
        (workFolders == 1 ? " work folder" : " work folders") + "; maximum gap ";
    // Shows the gap in effect and not the text: "0" and "-5" both come out as 300 s. An empty
    // optional means a number out of range.
    line += gap ? shortestText(*gap > 0 ? *gap : 300.0f) + " s" : "beyond a number's range";
    line += ", gaps filled with ";
    // With --mean the fill text is not shown, not even when it is out of range.
    line += options.mean ? std::string("the mean level of the two traces")
            : fill       ? shortestText(*fill)
                         : std::string("a value beyond a number's range");
    if (options.dryRun)
        line += "; nothing is changed";
    else
        line += "; failures are appended to " + errorLog;
    return line + "\n";
}
