// The merge-run command: it merges what a user would get from the window for each FOLDER
// and its direct sub-folders, prints the progress lines and a result line per folder, sends
// every failure to standard error naming its folder, and tells by its exit status how the
// run ended; its command line names what is wrong with it; its preview changes nothing,
// reads only, and is exactly what the run then does; parallel workers over an archive merge
// as one by one, and their output, previews included, is one readable file.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>

#include "ChildProcess.h"
#include "ScratchTree.h"
#include "TestSupport.h"
#include "os/FileTypes.h"
#include "os/Paths.h"
#include "sac/SegmentStartTime.h"
#include "tools/DriverOptions.h"
#include "tools/DriverStreams.h"
#include "tools/PlanReport.h"

#ifndef _WIN32
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
#endif

namespace {

struct Result {
    int status;
    std::string output;
};

using Arguments = std::vector<std::string>;

// Runs the driver; standard error goes with standard output.
Result runDriver(Arguments arguments, const std::string& driver = SACMERGE_MERGE_RUN) {
    arguments.insert(arguments.begin(), driver);
    const ProcessOutcome outcome = runProcess(arguments);
    return {outcome.exitStatus, outcome.output};
}

// A run's standard output and standard error apart.
struct Apart {
    int status;
    std::string out, err;
};

Apart runApart(Arguments arguments, const std::string& driver = SACMERGE_MERGE_RUN) {
    arguments.insert(arguments.begin(), driver);
    const ProcessOutcome outcome = runProcess(arguments, Output::Apart);
    return {outcome.exitStatus, outcome.output, outcome.errors};
}

// An environment variable set for the runs started while it lives.
class ScopedVariable {
  public:
    ScopedVariable(const std::string& name, const std::string& value) : name_(name) {
#ifdef _WIN32
        _putenv_s(name.c_str(), value.c_str());
#else
        ::setenv(name.c_str(), value.c_str(), 1);
#endif
    }
    ~ScopedVariable() {
#ifdef _WIN32
        _putenv_s(name_.c_str(), "");
#else
        ::unsetenv(name_.c_str());
#endif
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

  private:
    std::string name_;
};

// Two segments of one trace 30 samples apart in a folder: a run joins them into a.sac.
void writePair(const std::string& folder, const std::string& station = "DRV") {
    writeSegment(joinPath(folder, "a.sac"), rampSegment(station, 10, 0, 0));
    writeSegment(joinPath(folder, "b.sac"), rampSegment(station, 10, 10, 40));
}

// A segment whose start second is 60: the run fails on it.
std::string writeBadStart(const std::string& folder) {
    auto spec = rampSegment("BAD", 5, 0, 0);
    spec.second = 60;
    const std::string path = joinPath(folder, "bad.sac");
    writeSegment(path, spec);
    return "cannot take the start time of " + path +
           ": 2020.01.01 00:00:60 (nzyear 2020, nzjday 1) is not a valid date and time";
}

bool startsWith(const std::string& text, const std::string& start) {
    return text.compare(0, start.size(), start) == 0;
}

bool endsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

const std::string kMergedPair =
    ": merged: 2 SAC files before, 1 after; 30 samples filled, 0 samples cut back.\n";

// The folder and its direct sub-folders are merged, deeper folders are not, and the output
// is the progress log with a result line per folder, a note on the folder left out, and a
// summary.
TEST(DriverTest, MergesFolderAndDirectSubFolders) {
    ScratchFolder dir;
    std::string sub = dir.mkdir("sub"), deep = dir.mkdir("sub/deep");
    for (const std::string& folder : {dir.path(), sub, deep}) writePair(folder);
    Result r = runDriver({"--max-gap", "60", "--fill", "2.5", dir.path() + "/sub/.."});
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output, "Processing: " + dir.path() + "\nDONE...\n" + dir.path() + kMergedPair +
                            "Processing: " + sub + "\nDONE...\n" + sub + kMergedPair +
                            "merge-run: note: " + sub + ": 1 file not taken: deep" +
                            kPathSeparator +
                            " (a folder below the work folders)\n"
                            "Summary: 2 of 2 folders merged; 4 SAC files before, 2 after; 60 "
                            "samples filled, 0 samples cut back.\n");
    EXPECT_EQ(fileNames(dir.path()), (std::vector<std::string>{"a.sac", "sub"}));
    EXPECT_EQ(fileNames(sub), (std::vector<std::string>{"a.sac", "deep"}));
    EXPECT_EQ(fileNames(deep), (std::vector<std::string>{"a.sac", "b.sac"}));
    auto merged = readSegment(dir / "a.sac").samples;
    ASSERT_EQ(merged.size(), 50u);
    EXPECT_EQ(merged[10], 2.5f);
}

// With the default maximum of 1800 s the 30 s gap is filled; with --mean the fill is the
// mean level of the pair.
TEST(DriverTest, MeanOptionFillsWithTheMeanLevel) {
    ScratchFolder dir;
    writeSegment(dir / "a.sac", rampSegment("DRV", 3, 1, 0));   // depmen 2
    writeSegment(dir / "b.sac", rampSegment("DRV", 3, 5, 33));  // depmen 6
    Result r = runDriver({"--mean", dir.path()});
    EXPECT_EQ(r.status, 0) << r.output;
    auto merged = readSegment(dir / "a.sac").samples;
    ASSERT_EQ(merged.size(), 36u);
    EXPECT_EQ(merged[3], 4.0f);
}

// Each wrong command line exits 2 with one line naming what is wrong, then the usage, on
// standard error alone.
TEST(DriverTest, UsageErrorsNameTheirCause) {
    struct Case {
        Arguments arguments;
        const char* message;
    } cases[] = {
        {{}, "no FOLDER given"},
        {{"--max-gap"}, "--max-gap needs a value"},
        {{"x", "--fill"}, "--fill needs a value"},
        {{"--bogus", "x"}, "unknown option --bogus"},
        {{"--bogus=1", "x"}, "unknown option --bogus"},
        {{"-x", "a"}, "unknown option -x"},
        {{"--mean=1", "x"}, "--mean takes no value"},
        {{"--plan-format", "tsv", "x"}, "--plan-format needs --dry-run"},
        {{"--dry-run", "--plan-format", "json", "x"},
         "--plan-format 'json' is not a plan format: text or tsv"},
        {{"--dry-run", "--plan-format"}, "--plan-format needs a value"},
        {{"--dry-run", "--no-heading", "x"}, "--no-heading needs --plan-format tsv"},
        {{"--error-log=", "x"}, "--error-log needs a file name"},
        {{""}, "the FOLDER is empty text"},
        {{"a", "", "b"}, "FOLDER 2 of 3 is empty text"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        const Apart usage = runApart(c.arguments);
        EXPECT_EQ(usage.status, 2);
        EXPECT_EQ(usage.out, "");
        EXPECT_EQ(usage.err, "merge-run: " + std::string(c.message) + "\n" + kDriverUsage +
                                 "Try 'merge-run --help' for more.\n");
    }
}

// Options take their values as "--name value" or "--name=value", anywhere among the
// folders; "--" ends them; the last of two settings wins; --help and --version answer
// whatever else is there.
TEST(DriverOptions, FormsOfTheCommandLine) {
    const ParsedCommandLine parsed =
        parseDriverOptions({"--max-gap=60", "one", "--fill", "-1", "--error-log=log.txt", "--quiet",
                            "--verbose", "--dry-run", "--plan-format=tsv", "--no-heading",
                            "--keep-going", "--no-progress", "--", "-odd", "--mean"});
    ASSERT_EQ(parsed.error, "");
    const DriverOptions& o = parsed.options;
    EXPECT_EQ(o.maxGap, "60");
    EXPECT_EQ(o.fill, "-1");
    EXPECT_EQ(o.errorLog, std::optional<std::string>("log.txt"));
    EXPECT_EQ(o.verbosity, Verbosity::Verbose);
    EXPECT_TRUE(o.dryRun && o.keepGoing && !o.heading && !o.mean);
    EXPECT_EQ(o.planFormat, PlanFormat::Tsv);
    EXPECT_EQ(o.progress, ProgressChoice::Never);
    EXPECT_EQ(o.folders, (std::vector<std::string>{"one", "-odd", "--mean"}));

    EXPECT_EQ(parseDriverOptions({"--max-gap", "1", "--max-gap=", "x"}).options.maxGap, "");
    EXPECT_EQ(parseDriverOptions({"--bogus", "-h"}).options.action, DriverAction::Help);
    EXPECT_EQ(parseDriverOptions({"-V"}).options.action, DriverAction::Version);
    EXPECT_EQ(parseDriverOptions({"--version", "--help"}).options.action, DriverAction::Help);
    EXPECT_EQ(parseDriverOptions({"--tsv-heading"}).options.action, DriverAction::TsvHeading);
    EXPECT_EQ(parseDriverOptions({"-q", "--progress", "x"}).options.progress,
              ProgressChoice::Always);
}

// --help fits 80 columns and names every option, -h, "--" and the version of the build; the
// manual page names the same options and the same version. --version prints the version.
TEST(DriverTest, HelpVersionAndManual) {
    const Apart help = runApart({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    std::istringstream lines(help.out);
    for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 80u) << line;
    for (const char* part : {"usage: merge-run [OPTIONS] FOLDER...",
                             "--max-gap TEXT",
                             "--fill TEXT",
                             "--mean",
                             "--keep-going",
                             "--error-log FILE",
                             "SACMERGE_ERROR_LOG",
                             "--dry-run",
                             "--plan-format FORMAT",
                             "--no-heading",
                             "--tsv-heading",
                             "-q, --quiet",
                             "-v, --verbose",
                             "--progress",
                             "--no-progress",
                             "-V, --version",
                             "-h, --help",
                             "\n  --  ",
                             "Exit status:",
                             "  2    the command line is wrong",
                             "  130  interrupted",
                             "xargs exit with 123",
                             "GNU parallel exits",
                             "Examples:"})
        EXPECT_NE(help.out.find(part), std::string::npos) << part;

    const Apart version = runApart({"-V"});
    EXPECT_EQ(version.status, 0);
    ASSERT_TRUE(startsWith(version.out, "merge-run ") && endsWith(version.out, "\n"));
    const std::string number = version.out.substr(10, version.out.size() - 11);
    EXPECT_EQ(number.find_first_not_of("0123456789."), std::string::npos) << number;
    EXPECT_EQ(std::count(number.begin(), number.end(), '.'), 2) << number;
    EXPECT_EQ(runApart({"--version"}).out, version.out);
    ASSERT_GE(help.out.size(), version.out.size());
    EXPECT_EQ(help.out.substr(help.out.size() - version.out.size()), version.out);
    EXPECT_EQ(runApart({"-h"}).out, help.out);

    const std::string manual = readText(SACMERGE_MAN_PAGE);
    ASSERT_FALSE(manual.empty()) << SACMERGE_MAN_PAGE;
    EXPECT_NE(manual.find(".TH MERGE-RUN 1"), std::string::npos);
    EXPECT_NE(manual.find("\"sacmerge " + number + "\""), std::string::npos)
        << "the manual names another version than " << number;
    // The options the help names: words that begin with "-" and a letter.
    std::set<std::string> named;
    for (std::size_t at = 0; (at = help.out.find('-', at)) != std::string::npos;) {
        const bool starts =
            at == 0 || std::string(" \n[(,|").find(help.out[at - 1]) != std::string::npos;
        std::size_t end = at + (help.out.compare(at, 2, "--") == 0 ? 2 : 1);
        if (!starts || end >= help.out.size() ||
            !std::isalpha(static_cast<unsigned char>(help.out[end]))) {
            at = end;
            continue;
        }
        while (end < help.out.size() &&
               (std::isalpha(static_cast<unsigned char>(help.out[end])) || help.out[end] == '-'))
            ++end;
        named.insert(help.out.substr(at, end - at));
        at = end;
    }
    EXPECT_GT(named.size(), 15u);
    for (const std::string& name : named) {
        std::string roff;
        for (char c : name) roff += c == '-' ? std::string("\\-") : std::string(1, c);
        EXPECT_NE(manual.find(roff), std::string::npos) << name << " is not in the manual";
    }
    EXPECT_NE(manual.find(".B \\-\\-\n"), std::string::npos) << "\"--\" is not in the manual";
}

// A number text that is not a number as written is read as the window reads it, and
// standard error says how; texts that are what they say pass in silence.
TEST(DriverOptions, LenientNumbersAreTold) {
    struct Case {
        const char* maxGap;
        const char* fill;
        std::vector<std::string> warnings;
    } cases[] = {
        {"1800", "0", {}},
        {" 60", "-1.5", {}},
        {"60 ", "1e3", {}},
        {"10.5", "+2", {}},
        {"1e99", "1e99", {}},  // beyond a float: the run fails, saying so
        {"ten", "0", {"--max-gap 'ten' has no leading number: 300 s is used, as the window does"}},
        {"",
         "",
         {"--max-gap '' is empty: 300 s is used, as the window does",
          "--fill '' is empty: 0 is used, as the window does"}},
        {"0",
         "0",
         {"--max-gap '0' reads as 0, which is not above 0: 300 s is used, as the window does"}},
        {"-1",
         "0",
         {"--max-gap '-1' reads as -1, which is not above 0: 300 s is used, as the window does"}},
        {"3h",
         "1,5",
         {"--max-gap '3h' reads as 3 s: the window reads the leading number and leaves the rest "
          "('h')",
          "--fill '1,5' reads as 1: the window reads the leading number and leaves the rest "
          "(',5')"}},
        {"60",
         "--mean",
         {"--fill '--mean' has no leading number: 0 is used, as the window does; '--mean' is the "
          "text of --fill here, not an option"}},
    };
    for (const Case& c : cases) {
        DriverOptions options;
        options.maxGap = c.maxGap;
        options.fill = c.fill;
        EXPECT_EQ(numberWarnings(options), c.warnings) << c.maxGap << " / " << c.fill;
    }
}

// The warning reaches standard error before the run, which goes with the values it names:
// "--fill --mean" fills with 0, and --mean is not ticked.
TEST(DriverTest, LenientNumbersAreToldAndUsed) {
    ScratchFolder dir;
    writeSegment(dir / "a.sac", rampSegment("DRV", 3, 1, 0));
    writeSegment(dir / "b.sac", rampSegment("DRV", 3, 5, 33));
    const Apart r = runApart({"--fill", "--mean", "--max-gap=0", dir.path()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err,
              "merge-run: warning: --max-gap '0' reads as 0, which is not above 0: 300 s is "
              "used, as the window does\n"
              "merge-run: warning: --fill '--mean' has no leading number: 0 is used, as the "
              "window does; '--mean' is the text of --fill here, not an option\n");
    const auto merged = readSegment(dir / "a.sac").samples;
    ASSERT_EQ(merged.size(), 36u);
    EXPECT_EQ(merged[3], 0.0f);
}

// With --verbose a run first says the values it goes with; --quiet leaves nothing but the
// failures and what is wrong with the command line.
TEST(DriverTest, VerboseAndQuiet) {
    ScratchFolder dir;
    const std::string sub = dir.mkdir("sub");
    writePair(dir.path());
    const ScratchDriver driver;
    const Apart verbose = runApart({"--verbose", "--max-gap", "-5", dir.path()}, driver.path());
    EXPECT_EQ(verbose.status, 0) << verbose.err;
    const std::string version = runApart({"--version"}).out;
    EXPECT_NE(verbose.err.find("\n" + version.substr(0, version.size() - 1) +
                               ": merging 1 folder with its direct sub-folders, 2 work folders; "
                               "maximum gap 300 s, gaps filled with 0; failures are appended to " +
                               joinPath(folderOfPath(driver.path()), "Zerror.txt") + "\n"),
              std::string::npos)
        << verbose.err;

    writePair(dir.path());
    const Apart quiet = runApart({"-q", dir.path()}, driver.path());
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.out + quiet.err, "");
    const std::string failure = writeBadStart(sub);
    const Apart failed = runApart({"--quiet", "--max-gap", "x", dir.path()}, driver.path());
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.out, "");
    EXPECT_EQ(failed.err,
              "merge-run: warning: --max-gap 'x' has no leading number: 300 s is used, as the "
              "window does\nmerge-run: " +
                  sub + ": " + failure + "\n");
}

// Every entry under root, hidden ones and folders included, with its kind, permissions,
// modification time to the system's finest step and bytes.
std::map<std::string, std::string> treeState(const std::string& root) {
    namespace stdfs = std::filesystem;
    std::map<std::string, std::string> state;
    auto add = [&](const stdfs::path& path, const std::string& name) {
        std::error_code ec;
        const stdfs::file_status status = stdfs::symlink_status(path, ec);
        const auto modified = stdfs::last_write_time(path, ec);
        if (ec) {
            state[name] = "unreadable";
            return;
        }
        std::ostringstream text;
        text << int(status.type()) << " " << int(status.permissions()) << " "
             << modified.time_since_epoch().count();
        if (status.type() == stdfs::file_type::regular) {
            const auto bytes = fileBytes(utf8FromPath(path));
            text << " " << bytes.size() << " " << std::string(bytes.begin(), bytes.end());
        }
        state[name] = text.str();
    };
    const stdfs::path top = pathFromUtf8(root);
    add(top, ".");
    for (const auto& entry : stdfs::recursive_directory_iterator(top))
        add(entry.path(), utf8FromPath(stdfs::relative(entry.path(), top).generic_u8string()));
    return state;
}

// A sub-folder of the scratch tree in which the run fails after a join: a segment without
// samples follows a good pair.
void addFailingFolder(const std::string& root) {
    const std::string bad = joinPath(root, "sub3");
    std::filesystem::create_directories(pathFromUtf8(bad));
    writeSegment(joinPath(bad, "a1.sac"), rampSegment("AOK", 4, 0, 0));
    writeSegment(joinPath(bad, "a2.sac"), rampSegment("AOK", 4, 0, 4));
    writeSegment(joinPath(bad, "z1.sac"), rampSegment("ZERO", 4, 0, 0));
    writeSegment(joinPath(bad, "z2.sac"), rampSegment("ZERO", 0, 0, 10));
}

const std::string kFailure = ": npts is 0, expected at least 1";

// A dry run writes, renames, deletes and creates nothing, not even for a moment (the
// folders' times would show it), leaves no error log, and exits as the run would: 0, or 1
// saying on standard error where and why the run would fail.
TEST(DriverTest, DryRunChangesNothing) {
    ScratchFolder dir;
    writeScratchTree(dir.path());
    std::ofstream(dir / ".hidden") << "left alone\n";
    std::ofstream(joinPath(dir / "sub1", ".rewrite-leftover.sac")) << "hidden\n";
    const ScratchDriver driver;
    for (const bool failing : {false, true}) {
        if (failing) addFailingFolder(dir.path());
        const auto before = treeState(dir.path());
        const Arguments optionSets[] = {{"--dry-run"},
                                        {"--dry-run", "--mean"},
                                        {"--dry-run", "--max-gap", "5000"},
                                        {"--dry-run", "--plan-format", "tsv", "--fill", "-1"}};
        for (const Arguments& options : optionSets) {
            SCOPED_TRACE(testing::PrintToString(options) + (failing ? " (failing)" : ""));
            Arguments arguments = options;
            arguments.push_back(dir.path());
            const Apart r = runApart(arguments, driver.path());
            EXPECT_EQ(r.status, failing ? 1 : 0) << r.out << r.err;
            EXPECT_EQ(treeState(dir.path()), before);
            EXPECT_EQ(driver.errorLog(), "");
            const std::string why =
                "cannot read the samples of " + joinPath(dir / "sub3", "z2.sac") + kFailure;
            // The scratch tree holds a folder one level too deep.
            const std::string note = "merge-run: note: " + dir / "sub1" +
                                     ": 1 file not taken: deeper" + kPathSeparator +
                                     " (a folder below the work folders)\n";
            EXPECT_EQ(r.err,
                      note + (failing ? "merge-run: " + dir / "sub3" + ": " + why + "\n" : ""));
            if (failing && options.size() > 2 && options[2] == "tsv") {
                EXPECT_NE(r.out.find(tsvField(dir / "sub3") + std::string(12, '\t') +
                                     "fails: " + tsvField(why)),
                          std::string::npos)
                    << r.out;
            } else if (failing) {
                EXPECT_NE(r.out.find(dir / "sub3" + ": 4 SAC files now; the run stops in it\n"),
                          std::string::npos)
                    << r.out;
                EXPECT_NE(r.out.find("  The run stops here: " + why +
                                     "\nSummary up to the "
                                     "failure: "),
                          std::string::npos)
                    << r.out;
            }
        }
    }
}

// One line of the tab-separated preview.
struct PlanRow {
    std::string folder, output, outputStart, outputEnd, into, absorbed, fill;
    int outputNpts, pass, gap;
};

std::string unescaped(const std::string& field) {
    std::string out;
    for (std::size_t k = 0; k < field.size(); ++k) {
        if (field[k] != '\\' || k + 1 == field.size()) {
            out += field[k];
            continue;
        }
        const char next = field[++k];
        out += next == 't' ? '\t' : next == 'n' ? '\n' : next == 'r' ? '\r' : next;
    }
    return out;
}

std::vector<PlanRow> parsePlan(const std::string& tsv) {
    std::vector<PlanRow> rows;
    std::istringstream lines(tsv);
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line + "\n", kPlanTsvHeading);
    while (std::getline(lines, line)) {
        std::vector<std::string> f;
        std::istringstream fields(line);
        for (std::string field; std::getline(fields, field, '\t');) f.push_back(unescaped(field));
        if (line.back() == '\t') f.push_back("");
        EXPECT_EQ(f.size(), 13u) << line;
        if (f.size() != 13 || f[12] != "join") continue;  // a folder's own line
        rows.push_back({f[0], f[1], f[3], f[4], f[5], f[6], f[9], std::stoi(f[2]), std::stoi(f[7]),
                        std::stoi(f[8])});
    }
    return rows;
}

// The merged traces the plan describes, built from the segments as they were: each join in
// plan order appends the absorbed trace to the absorbing one after its fill or cut. A mean
// level is the one the run computes: the mean of each trace, from the header of a segment
// still as it was.
std::map<std::string, std::vector<float>> tracesOfPlan(
    std::vector<PlanRow> rows, const std::map<std::string, SegmentOnDisk>& segments) {
    std::stable_sort(rows.begin(), rows.end(),
                     [](const PlanRow& a, const PlanRow& b) { return a.pass < b.pass; });
    std::map<std::string, std::vector<float>> traces;
    std::map<std::string, bool> joined;
    auto mean = [&](const std::string& path) {
        const std::vector<float>& x = traces.at(path);
        if (!joined[path]) return segments.at(path).header[sac::depmen];
        double sum = 0;
        for (float v : x) sum += v;
        return static_cast<float>(sum / double(x.size()));
    };
    for (const auto& [path, segment] : segments) traces[path] = segment.samples;
    for (const PlanRow& row : rows) {
        std::vector<float>& into = traces.at(row.into);
        if (row.gap < 0) into.resize(into.size() - std::size_t(-row.gap));
        if (row.gap > 0) {
            const float fill =
                row.fill == "mean"
                    ? static_cast<float>((double(mean(row.absorbed)) + double(mean(row.into))) / 2)
                    : std::strtof(row.fill.c_str(), nullptr);
            into.insert(into.end(), std::size_t(row.gap), fill);
        }
        const std::vector<float>& absorbed = traces.at(row.absorbed);
        into.insert(into.end(), absorbed.begin(), absorbed.end());
        joined[row.into] = true;
        traces.erase(row.absorbed);
    }
    return traces;
}

std::vector<std::string> workFolders(const std::string& root) {
    std::vector<std::string> folders{root};
    for (const std::string& name : fileNames(root))
        if (std::filesystem::is_directory(pathFromUtf8(joinPath(root, name))))
            folders.push_back(joinPath(root, name));
    return folders;
}

// On generated folders (several traces, gaps filled, overlaps cut back, gaps too long,
// joins over several passes, sub-folders, the mean level, and a folder where the run fails),
// the preview's joins are the ones the real run carries out, and the files the run leaves
// are the preview's: its traces sample for sample, npts and time spans, the files that stay
// untouched, the count of files after.
TEST(DriverTest, PreviewIsWhatTheRunDoes) {
    struct Case {
        const char* maxGap;
        const char* fill;
        bool mean, failing;
    } cases[] = {{"1800", "-1", false, false},
                 {"1800", "0", true, false},
                 {"15", "7", false, false},
                 {"1800", "-1", false, true}};
    const ScratchDriver driver;
    for (const Case& c : cases) {
        Arguments args = {"--max-gap", c.maxGap, "--fill", c.fill};
        if (c.mean) args.push_back("--mean");
        SCOPED_TRACE(testing::PrintToString(args) + (c.failing ? " (failing)" : ""));
        ScratchFolder dir;
        writeScratchTree(dir.path());
        if (c.failing) addFailingFolder(dir.path());
        args.push_back(dir.path());
        Arguments tsvArgs = {"--dry-run", "--plan-format", "tsv"}, textArgs = {"--dry-run"};
        tsvArgs.insert(tsvArgs.end(), args.begin(), args.end());
        textArgs.insert(textArgs.end(), args.begin(), args.end());
        const Apart tsv = runApart(tsvArgs, driver.path());
        const Apart text = runApart(textArgs, driver.path());
        EXPECT_EQ(tsv.status, c.failing ? 1 : 0) << tsv.err;
        EXPECT_EQ(text.status, tsv.status);

        std::map<std::string, SegmentOnDisk> before;
        std::map<std::string, std::vector<unsigned char>> bytesBefore;
        std::size_t filesBefore = 0;
        for (const std::string& folder : workFolders(dir.path()))
            for (const std::string& name : fileNames(folder))
                if (name.size() > 4 && name.substr(name.size() - 4) == ".sac") {
                    before[joinPath(folder, name)] = readSegment(joinPath(folder, name));
                    bytesBefore[joinPath(folder, name)] = fileBytes(joinPath(folder, name));
                    ++filesBefore;
                }

        // The real run, with the same preview taken from what it carries out.
        MergeHarness h;
        std::string carriedOut;
        PlanReport report(PlanFormat::Tsv, [&](const std::string& t) { carriedOut += t; });
        h.form.TxtMaxGapSize.setText(c.maxGap);
        h.form.TxtGapFill.setText(c.fill);
        h.form.ChkFillVal.setValue(c.mean ? 1 : 0);
        for (const std::string& folder : workFolders(dir.path())) h.form.List3.addItem(folder);
        MergeControls controls = h.form.controls();
        const bool completed = JundalZ(controls, h.services, {false, &report});
        report.finish(completed ? std::nullopt
                                : std::optional<std::string>(h.form.Label1.caption()));
        EXPECT_EQ(completed, !c.failing) << h.form.Label1.caption();
        EXPECT_EQ(tsv.out, carriedOut);

        const std::vector<PlanRow> rows = parsePlan(tsv.out);
        EXPECT_FALSE(rows.empty());
        // Joins onto traces the plan itself makes take a level known only when carried out.
        EXPECT_EQ(c.mean, std::any_of(rows.begin(), rows.end(),
                                      [](const PlanRow& row) { return row.fill == "mean"; }));
        const auto traces = tracesOfPlan(rows, before);
        std::size_t filesAfter = 0;
        for (const std::string& folder : workFolders(dir.path()))
            for (const std::string& name : fileNames(folder))
                if (name.size() > 4 && name.substr(name.size() - 4) == ".sac") ++filesAfter;
        EXPECT_EQ(filesAfter, filesBefore - rows.size());
        const std::string summary = "Summary" + std::string(c.failing ? " up to the failure" : "") +
                                    ": " + std::to_string(filesBefore) + " SAC files now, " +
                                    std::to_string(filesAfter) + " after; ";
        EXPECT_NE(text.out.find(summary), std::string::npos) << text.out;

        std::map<std::string, const PlanRow*> outputs;
        for (const PlanRow& row : rows) outputs[row.output] = &row;
        for (const auto& [path, samples] : traces) {
            SCOPED_TRACE(path);
            ASSERT_TRUE(std::filesystem::exists(path));
            const auto found = outputs.find(path);
            if (found == outputs.end()) {
                EXPECT_EQ(fileBytes(path), bytesBefore.at(path)) << "a file that stays changed";
                continue;
            }
            const PlanRow& row = *found->second;
            const SegmentOnDisk after = readSegment(path);
            EXPECT_EQ(after.samples, samples);
            EXPECT_EQ(after.header[sac::npts], row.outputNpts);
            SacHeaderRecord header = after.header;
            const std::int64_t startMs =
                SegmentStartTime(header, path) * 1000 + header[sac::nzmsec];
            EXPECT_EQ(formatMilliseconds(startMs, 'T'), row.outputStart);
            const double span = (row.outputNpts - 1) * double(header[sac::delta]);
            EXPECT_EQ(formatMilliseconds(startMs + std::llround(span * 1000), 'T'), row.outputEnd);
            EXPECT_NEAR(header[sac::e], header[sac::b] + span, 1e-3);
        }
        for (const PlanRow& row : rows) EXPECT_FALSE(std::filesystem::exists(row.absorbed));
    }
}

#ifndef _WIN32
// Runs the driver with its standard output on the given descriptor; standard error is read
// from a file.
Apart runWithOutputOn(int output, const Arguments& arguments, const ScratchFolder& scratch) {
    const std::string errors = scratch / "errors.txt";
    const int errorFile = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, output, 1);
    posix_spawn_file_actions_adddup2(&actions, errorFile, 2);
    std::vector<std::string> command{SACMERGE_MERGE_RUN};
    command.insert(command.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& argument : command) argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int failed = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(errorFile);
    if (failed != 0) return {-1, "", "cannot start"};
    int status = 0;
    ::waitpid(pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), "", readText(errors)};
}
#endif

// Success, a failure, a folder that does not exist, output that cannot be written (a full
// disk, a pipe nobody reads any more): each ends with its exit status; every failure reaches
// standard error naming its folder and, but for a dry run, the error log; a failed write ends
// the run where nothing is half done, with a message and exit status 1, never by a signal.
TEST(DriverTest, StreamsAndExitStatuses) {
    ScratchFolder dir;
    const std::string good = dir.mkdir("good"), bad = dir.mkdir("bad"), gone = dir / "gone";
    writePair(good);
    const std::string why = writeBadStart(bad);
    const std::string missing = "cannot lock folder " + gone + ": No such file or directory";
    const std::string unlisted = "cannot list folder " + gone + ": No such file or directory";
    const ScratchDriver driver;
    struct Case {
        Arguments arguments;
        int status;
        std::string out, err, log;
    } cases[] = {
        {{good}, 0, "Processing: " + good + "\nDONE...\n" + good + kMergedPair, "", ""},
        {{bad},
         1,
         "Processing: " + bad + "\n" + bad + ": failed: " + why + "\n",
         "merge-run: " + bad + ": " + why + "\n",
         "Jundal" + why},
        {{gone},
         1,
         "Processing: " + gone + "\n" + gone + ": failed: " + missing + "\n",
         "merge-run: " + gone + ": " + missing + "\n",
         "Jundal" + missing},
        {{"--dry-run", "--plan-format", "tsv", gone},
         1,
         std::string(kPlanTsvHeading) + tsvField(gone) + std::string(12, '\t') +
             "fails: " + tsvField(unlisted) + "\n",
         "merge-run: " + gone + ": " + unlisted + "\n",
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        const Apart r = runApart(c.arguments, driver.path());
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        const std::string log = driver.errorLog();
        EXPECT_EQ(log.substr(0, log.find(" -> ")), c.log);
        std::remove(joinPath(folderOfPath(driver.path()), "Zerror.txt").c_str());
    }
#ifdef _WIN32
    GTEST_SKIP() << "a full device and a pipe without a reader are tried where /dev/full is";
#else
    writePair(good);
    const int full = ::open("/dev/full", O_WRONLY);
    ASSERT_GE(full, 0);
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    ::close(ends[0]);  // nobody reads what the run writes
    struct Broken {
        int output;
        Arguments arguments;
        std::string err;
    } broken[] = {
        {full,
         {"--dry-run", good},
         "merge-run: cannot write to standard output: No space left on device\n"},
        {full,
         {"--dry-run", "--plan-format", "tsv", good},
         "merge-run: cannot write to standard output: No space left on device; the preview ends "
         "in " +
             good + "\n"},
        {ends[1],
         {good, bad},
         "merge-run: cannot write to standard output: Broken pipe; the run stopped in " + good +
             " where nothing was half done, and the next run merges what is left\n"},
    };
    for (const Broken& b : broken) {
        SCOPED_TRACE(testing::PrintToString(b.arguments));
        const Apart r = runWithOutputOn(b.output, b.arguments, dir);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, b.err);
    }
    ::close(full);
    ::close(ends[1]);
    EXPECT_EQ(fileNames(good), (std::vector<std::string>{"a.sac", "b.sac"}))
        << "the run went on after its output failed";
#endif
}

// Several folders in one command: without --keep-going the first failure ends the run; with
// it the run goes on and fails at the end. A summary counts the folders; a preview of them
// all has one heading.
TEST(DriverTest, SeveralFoldersAndKeepGoing) {
    const ScratchDriver driver;
    for (const bool keepGoing : {false, true}) {
        SCOPED_TRACE(keepGoing ? "--keep-going" : "stops at the failure");
        ScratchFolder dir;
        const std::string one = dir.mkdir("one"), bad = dir.mkdir("bad"), two = dir.mkdir("two");
        writePair(one);
        writePair(two);
        const std::string why = writeBadStart(bad);
        Arguments arguments{one, bad, two};
        if (keepGoing) arguments.insert(arguments.begin(), "--keep-going");
        const Apart r = runApart(arguments, driver.path());
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "merge-run: " + bad + ": " + why + "\n");
        EXPECT_EQ(fileNames(one), std::vector<std::string>{"a.sac"});
        EXPECT_EQ(fileNames(two).size(), keepGoing ? 1u : 2u);
        EXPECT_NE(r.out.find(bad + ": failed: " + why + "\n"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(keepGoing ? "\nSummary: 2 of 3 folders merged, 1 failed; 4 SAC "
                                         "files before, 2 after; "
                                       : "\nSummary: 1 of 3 folders merged, 1 failed, 1 not "
                                         "reached; 2 SAC files before, 1 after; "),
                  std::string::npos)
            << r.out;

        writePair(one);
        writePair(two);
        arguments.insert(arguments.begin(), {"--dry-run", "--plan-format", "tsv"});
        const Apart plan = runApart(arguments, driver.path());
        EXPECT_EQ(plan.status, 1);
        std::vector<std::string> folderLines;
        std::istringstream lines(plan.out);
        int headings = 0;
        for (std::string line; std::getline(lines, line);) {
            headings += line + "\n" == kPlanTsvHeading;
            if (line.find("\tjoin") == std::string::npos && line + "\n" != kPlanTsvHeading)
                folderLines.push_back(line);
        }
        EXPECT_EQ(headings, 1);
        std::vector<std::string> expected{
            tsvField(one) + std::string(12, '\t') + "ok",
            tsvField(bad) + std::string(12, '\t') + "fails: " + tsvField(why)};
        if (keepGoing) expected.push_back(tsvField(two) + std::string(12, '\t') + "ok");
        EXPECT_EQ(folderLines, expected);
    }
    EXPECT_EQ(runApart({"--tsv-heading"}).out, kPlanTsvHeading);
}

// Failures go to the file --error-log names, or else to the one SACMERGE_ERROR_LOG names;
// where the log cannot be written, standard error says so and the failure still reaches it.
TEST(DriverTest, ErrorLogWhereTheUserChooses) {
    ScratchFolder dir;
    const std::string bad = dir.mkdir("bad");
    const std::string why = writeBadStart(bad);
    const ScratchDriver driver;
    const std::string chosen = dir / "chosen.log", named = dir / "named.log";
    {
        const ScopedVariable variable("SACMERGE_ERROR_LOG", named);
        EXPECT_EQ(runApart({bad}, driver.path()).status, 1);
        EXPECT_EQ(runApart({"--error-log", chosen, bad}, driver.path()).status, 1);
    }
    for (const std::string& log : {named, chosen}) {
        const std::string text = readText(log);
        EXPECT_EQ(text.rfind("Jundal" + why + " -> ", 0), 0u) << text;
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
    }
    EXPECT_EQ(driver.errorLog(), "");

    const std::string nowhere = joinPath(dir / "no-such-folder", "errors.log");
    const Apart r = runApart({"--error-log", nowhere, bad}, driver.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "merge-run: cannot append to the error log " + nowhere +
                         ": No such file or directory; --error-log FILE or SACMERGE_ERROR_LOG "
                         "chooses another place\nmerge-run: " +
                         bad + ": " + why + "\n");
}

// Files a run leaves out are named on standard error; an archive's root, whose stations hold
// the days one level further down, gets a hint to name the stations instead.
TEST(DriverTest, FilesLeftOutAreNamed) {
    ScratchFolder dir;
    const std::string archive = dir.mkdir("archive");
    const std::string station = joinPath(archive, "ST1"), day = joinPath(station, "day1");
    makeFolder(station);
    makeFolder(day);
    writePair(day);
    std::ofstream(pathFromUtf8(joinPath(station, "empty.sac")), std::ios::binary);
    std::ofstream(pathFromUtf8(joinPath(station, "notes.txt"))) << "not a seismogram\n";
    const std::string s(1, kPathSeparator);
    const std::string notes =
        "merge-run: note: " + station + ": 2 files not taken: empty.sac (empty), day1" + s +
        " (a folder below the work folders)\n"
        "merge-run: note: " +
        archive +
        ": no SAC files in it or its direct sub-folders, but in folders one level further "
        "down, such as " +
        day +
        ": a run takes each FOLDER with its direct sub-folders only, so name the folders one "
        "level down (merge-run " +
        archive + s + "*)\n";
    for (const Arguments& arguments : {Arguments{"--dry-run", archive}, Arguments{archive}}) {
        SCOPED_TRACE(testing::PrintToString(arguments));
        const Apart r = runApart(arguments);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, notes);
    }
    EXPECT_EQ(fileNames(day).size(), 2u);
    const Apart verbose = runApart({"--dry-run", "--verbose", station});
    EXPECT_NE(verbose.err.find("\nmerge-run: note: " + station +
                               ": 2 files not taken: empty.sac (empty), notes.txt (not SAC)\n"),
              std::string::npos)
        << verbose.err;
    EXPECT_EQ(runApart({"--dry-run", "--quiet", archive}).err, "");
}

// The output of merge-run: each text whole in one write; before anything reaches a terminal
// the progress line on it is taken off, and put back at once, or, through a pipe that may
// lead there, at its next redraw; a file needs neither. A write that fails is kept, and the
// stream takes no more.
TEST(DriverStreamsTest, WholeWritesAroundTheProgressLine) {
    const std::string clear = "E:\r\033[K", line = "E:\rline\033[K";
    struct Case {
        StreamKind output;
        std::vector<std::string> out, err;
    } cases[] = {
        {StreamKind::Terminal, {clear, "O:text\n", line}, {clear, "E:note\n", line}},
        {StreamKind::Pipe, {clear, "O:text\n"}, {"E:note\n", line}},
        {StreamKind::File, {"O:text\n"}, {clear, "E:note\n", line}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> writes;
        DriverStreams streams(
            [&](StandardStream stream, const std::string& text) {
                writes.push_back((stream == StandardStream::Output ? "O:" : "E:") + text);
                return std::errc{};
            },
            c.output);
        const auto now = std::chrono::steady_clock::time_point{};
        streams.showProgress([&] { return now; }, [] { return 40; }, {},
                             std::chrono::milliseconds(0));
        streams.withProgress([](ProgressLine& line) { line.folderStarted(0, 1, "/d"); });
        ASSERT_EQ(writes.size(), 1u);
        const std::string drawn = writes[0];
        writes.clear();
        const auto named = [&] {
            for (std::string& w : writes)
                if (w == drawn) w = line;
            return writes;
        };
        streams.out("text\n");
        EXPECT_EQ(named(), c.out);
        writes.clear();
        streams.err("note\n");
        EXPECT_EQ(named(), c.err);
    }

    std::vector<std::string> writes;
    DriverStreams streams(
        [&](StandardStream stream, const std::string& text) {
            writes.push_back(text);
            return stream == StandardStream::Output ? std::errc::broken_pipe : std::errc{};
        },
        StreamKind::File);
    EXPECT_FALSE(streams.failed());
    streams.out("one\n");
    streams.out("two\n");
    streams.err("still\n");
    EXPECT_EQ(writes, (std::vector<std::string>{"one\n", "still\n"}));
    EXPECT_EQ(streams.failure(), std::optional<std::string>("cannot write to standard output: " +
                                                            describe(std::errc::broken_pipe)));
}

#ifndef _WIN32
// An archive an unprivileged user may only read is previewed as it is for its owner; the
// real run by that user needs to write, fails saying so before it joins anything, and, as
// the error log beside the program is not the user's to write either, says that too.
TEST(DriverTest, ReadOnlyArchivePreviewedByAnotherUser) {
    if (::geteuid() != 0) GTEST_SKIP() << "running as another user needs root";
    if (::access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "setpriv is not installed";
    ScratchFolder dir;
    writeScratchTree(dir.path());
    const ScratchDriver driver;
    for (const std::string& folder : {dir.path(), folderOfPath(driver.path())})
        ::chmod(folder.c_str(), 0755);
    const auto before = treeState(dir.path());
    const Arguments asNobody{"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup",
                             "--clear-groups", driver.path()};
    const auto run = [&](Arguments arguments, bool unprivileged) {
        if (unprivileged)
            arguments.insert(arguments.begin(), asNobody.begin(), asNobody.end());
        else
            arguments.insert(arguments.begin(), driver.path());
        const ProcessOutcome outcome = runProcess(arguments, Output::Apart);
        return Apart{outcome.exitStatus, outcome.output, outcome.errors};
    };
    if (run({"--version"}, true).status != 0)
        GTEST_SKIP() << "the user nobody cannot run " << driver.path();
    for (const Arguments& preview : {Arguments{"--dry-run", dir.path()},
                                     Arguments{"--dry-run", "--plan-format", "tsv", dir.path()}}) {
        SCOPED_TRACE(testing::PrintToString(preview));
        const Apart mine = run(preview, false);
        const Apart theirs = run(preview, true);
        EXPECT_EQ(theirs.status, 0) << theirs.err;
        EXPECT_EQ(theirs.err, mine.err);
        EXPECT_EQ(theirs.out, mine.out);
        EXPECT_EQ(theirs.out.find("fails"), std::string::npos) << theirs.out;
        EXPECT_EQ(theirs.out.find("stops"), std::string::npos) << theirs.out;
    }
    const Apart merge = run({"--fill", kScratchFill, dir.path()}, true);
    EXPECT_EQ(merge.status, 1);
    EXPECT_NE(merge.err.find("merge-run: cannot append to the error log " +
                             joinPath(folderOfPath(driver.path()), "Zerror.txt") +
                             ": Permission denied; --error-log FILE or SACMERGE_ERROR_LOG "
                             "chooses another place\n"),
              std::string::npos)
        << merge.err;
    // The run fails on the first thing it may not write: the folder's lock or a file.
    const std::string last = merge.err.substr(merge.err.rfind('\n', merge.err.size() - 2) + 1);
    EXPECT_TRUE(startsWith(last, "merge-run: " + dir.path() + ": cannot ") &&
                endsWith(last, ": Permission denied\n") &&
                (last.find(": cannot lock folder ") != std::string::npos ||
                 last.find(" for reading and writing: ") != std::string::npos))
        << merge.err;
    EXPECT_EQ(treeState(dir.path()), before);
    EXPECT_EQ(driver.errorLog(), "");
}
#endif

// An archive of four folders merged by four parallel workers, one merge-run per folder,
// ends byte for byte as the same folders merged one after the other; every line the
// workers print together is whole.
TEST(DriverTest, ParallelWorkersOverAnArchiveMergeAsOneByOne) {
    ScratchFolder dir;
    const std::vector<std::string> names{"station-a", "station-b", "station-c", "station-d"};
    for (const std::string& name : names) {
        writeScratchTree(dir.mkdir("archive/" + name));
        writeScratchTree(dir.mkdir("serial/" + name));
    }
    const auto unmerged = snapshotTree(dir / "serial/station-a");
    const ScratchDriver driver;
#ifdef _WIN32
    // The README's recipe is a POSIX shell command line: the workers are started here.
    std::vector<std::unique_ptr<ChildProcess>> workers;
    for (const std::string& name : names)
        workers.push_back(std::make_unique<ChildProcess>(
            Arguments{driver.path(), "--fill", "-1", joinPath(dir / "archive", name)}));
    for (auto& worker : workers) EXPECT_EQ(worker->wait().exitStatus, 0);
#else
    const std::string parallel = "cd '" + dir / "archive" +
                                 "' && find . -mindepth 1 -maxdepth 1 -type d -print0 | "
                                 "xargs -0 -P 4 -n 1 '" +
                                 driver.path() + "' --fill -1 2> '" + dir / "notes.txt" +
                                 "' | cat > '" + dir / "run.txt" + "'";
    EXPECT_EQ(std::system(parallel.c_str()), 0);
    std::istringstream notes(readText(dir / "notes.txt"));
    for (std::string line; std::getline(notes, line);)
        EXPECT_TRUE(startsWith(line, "merge-run: note: " + dir / "archive") &&
                    endsWith(line, ": 1 file not taken: deeper/ (a folder below the work folders)"))
            << line;
    std::istringstream lines(readText(dir / "run.txt"));
    int count = 0;
    for (std::string line; std::getline(lines, line); ++count)
        EXPECT_TRUE(
            startsWith(line, "Processing: " + dir / "archive") || line == "DONE..." ||
            (startsWith(line, dir / "archive") && line.find(": merged: ") != std::string::npos &&
             endsWith(line, " cut back.")) ||
            (startsWith(line, "Summary: ") && line.find(" folders merged; ") != std::string::npos &&
             endsWith(line, " cut back.")))
            << line;
    EXPECT_GT(count, 20);
#endif
    for (const std::string& name : names) {
        const Result r = runDriver({"--fill", "-1", joinPath(dir / "serial", name)}, driver.path());
        EXPECT_EQ(r.status, 0) << r.output;
    }
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const auto merged = snapshotTree(joinPath(dir / "archive", name));
        EXPECT_EQ(merged, snapshotTree(joinPath(dir / "serial", name)));
        EXPECT_LT(merged.size(), unmerged.size());
        EXPECT_EQ(checkScratchTree(joinPath(dir / "archive", name), false),
                  std::vector<std::string>{});
    }
    EXPECT_EQ(driver.errorLog(), "");
}

#ifndef _WIN32
// A text plan's lines, folder by folder: a folder's block comes whole, or, where it was too
// long for that, each of its lines begins with the folder. The summaries are left out; a
// line that belongs to no folder is a fault.
std::map<std::string, std::vector<std::string>> plansByFolder(
    const std::string& text, const std::vector<std::string>& folders) {
    std::map<std::string, std::vector<std::string>> plans;
    std::string current;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("Summary", 0) == 0) continue;
        std::string owner;
        for (const std::string& folder : folders)
            if (line.rfind(folder + ":", 0) == 0 && folder.size() > owner.size()) owner = folder;
        if (!owner.empty() && line.compare(owner.size() + 1, 3, "   ") == 0) {
            plans[owner].push_back(line.substr(owner.size() + 2));  // a line that names it
        } else if (!owner.empty()) {
            current = owner;  // a folder's first line
            plans[owner].push_back(line);
        } else {
            EXPECT_EQ(line.rfind("  ", 0), 0u) << "a torn line: " << line;
            EXPECT_FALSE(current.empty()) << line;
            plans[current].push_back(line);
        }
    }
    return plans;
}

std::vector<std::string> sortedLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    return lines;
}

// The README's recipes previewing an archive of hundreds of folders with eight workers at
// once give one valid file: the tab-separated plan with one heading and every line whole,
// the text plan with every folder's lines together or naming their folder, whether written
// to a file or through a pipe, and both just what one run over all the folders prints.
TEST(DriverTest, ParallelPreviewsGiveOneValidFile) {
    ScratchFolder dir;
    std::vector<std::string> folders;
    for (int k = 0; k < 240; ++k) {
        char name[32];
        std::snprintf(name, sizeof name, "archive/folder-%03d", k);
        folders.push_back(dir.mkdir(name));
        const std::string station = "ST" + std::to_string(k);
        writeSegment(joinPath(folders.back(), "a1.sac"), rampSegment(station, 10, 0, 0));
        writeSegment(joinPath(folders.back(), "a2.sac"), rampSegment(station, 10, 0, 30));
        writeSegment(joinPath(folders.back(), "a3.sac"), rampSegment(station, 10, 0, 70));
        writeSegment(joinPath(folders.back(), "lone.sac"), rampSegment("LONE", 10, 0, 0));
    }
    // A folder whose text plan is longer than a pipe takes whole.
    folders.push_back(dir.mkdir("archive/large"));
    for (int k = 0; k < 80; ++k)
        writeSegment(joinPath(folders.back(), "station-" + std::to_string(k) + ".sac"),
                     rampSegment("S" + std::to_string(k), 10, 0, 0));
    const std::string driver = SACMERGE_MERGE_RUN;
    const std::string workers =
        "find archive -mindepth 1 -maxdepth 1 -type d -print0 | xargs -0 -P 8 -n 1 '" + driver +
        "' --dry-run --max-gap 60";
    const auto shell = [&](const std::string& command) {
        return std::system(("cd '" + dir.path() + "' && " + command).c_str());
    };
    Arguments all{"--dry-run", "--max-gap", "60"};
    all.insert(all.end(), folders.begin(), folders.end());
    Arguments allTsv = all;
    allTsv.insert(allTsv.begin(), {"--plan-format", "tsv"});
    const Apart oneTsv = runApart(allTsv), oneText = runApart(all);
    ASSERT_EQ(oneTsv.status, 0) << oneTsv.err;

    for (const char* into : {" > ", " | cat > "}) {
        SCOPED_TRACE(into);
        ASSERT_EQ(shell("{ '" + driver + "' --tsv-heading; " + workers +
                        " --plan-format tsv --no-heading; }" + into + "plan.tsv"),
                  0);
        const std::string tsv = readText(dir / "plan.tsv");
        EXPECT_EQ(tsv.substr(0, std::string(kPlanTsvHeading).size()), kPlanTsvHeading);
        std::istringstream lines(tsv);
        int headings = 0, rows = 0;
        for (std::string line; std::getline(lines, line); ++rows) {
            headings += line + "\n" == kPlanTsvHeading;
            EXPECT_EQ(std::count(line.begin(), line.end(), '\t'), 12) << line;
        }
        EXPECT_EQ(headings, 1);
        EXPECT_EQ(rows, 1 + 240 * 3 + 1);
        EXPECT_EQ(sortedLines(tsv), sortedLines(oneTsv.out));

        ASSERT_EQ(shell(workers + std::string(into) + "plan.txt"), 0);
        const auto plans = plansByFolder(readText(dir / "plan.txt"), folders);
        EXPECT_EQ(plans.size(), folders.size());
        EXPECT_EQ(plans, plansByFolder(oneText.out, folders));
        EXPECT_GT(plans.at(folders.back()).size(), 80u);
    }
}
#endif

// Folder and file names in other scripts reach the driver from the command line, are
// listed, merged and printed as they are.
TEST(DriverTest, NamesInOtherScripts) {
    ScratchFolder dir;
    const std::string top = dir.mkdir("Станция Ω"), sub = joinPath(top, "観測 2");
    makeFolder(sub);
    for (const std::string& folder : {top, sub}) {
        writeSegment(joinPath(folder, "сегмент-1.sac"), rampSegment("UTF", 10, 0, 0));
        writeSegment(joinPath(folder, "сегмент-2.sac"), rampSegment("UTF", 10, 10, 10));
    }
    Result r = runDriver({top});
    EXPECT_EQ(r.status, 0) << r.output;
    const std::string joined =
        ": merged: 2 SAC files before, 1 after; 0 samples filled, 0 samples cut back.\n";
    EXPECT_EQ(r.output, "Processing: " + top + "\nDONE...\n" + top + joined + "Processing: " + sub +
                            "\nDONE...\n" + sub + joined +
                            "Summary: 2 of 2 folders merged; 4 SAC files before, 2 after; 0 "
                            "samples filled, 0 samples cut back.\n");
    EXPECT_EQ(fileNames(top), (std::vector<std::string>{"сегмент-1.sac", "観測 2"}));
    EXPECT_EQ(fileNames(sub), std::vector<std::string>{"сегмент-1.sac"});
    EXPECT_EQ(readSegment(joinPath(sub, "сегмент-1.sac")).samples.size(), 20u);
}

// The folder is made absolute, "." and ".." and repeated separators are taken out, and a
// trailing separator goes, except at a root; on Windows "/" counts as a separator too.
// On a terminal the progress lines and the status show control characters in names escaped,
// so that no folder's name sends the terminal a control sequence or forges a line; into a
// pipe the names go as they are, for scripts.
TEST(DriverTest, NamesReachATerminalEscaped) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows file names hold no control characters";
#else
    if (!pathExists("/usr/bin/script")) GTEST_SKIP() << "no script(1) to give the run a terminal";
    ScratchFolder dir;
    const std::string sub = dir.mkdir("sub\x1b]0;title\x07\nstatus: All Done.");
    writeSegment(joinPath(sub, "a.sac"), rampSegment("TTY", 4, 0, 0));
    const std::string command = std::string("'") + SACMERGE_MERGE_RUN + "' '" + dir.path() + "'";
    const ProcessOutcome onTerminal = runProcess({"/usr/bin/script", "-qec", command, "/dev/null"});
    EXPECT_EQ(onTerminal.exitStatus, 0) << onTerminal.output;
    EXPECT_EQ(onTerminal.output.find('\x1b'), std::string::npos) << onTerminal.output;
    EXPECT_EQ(onTerminal.output.find('\x07'), std::string::npos) << onTerminal.output;
    EXPECT_NE(onTerminal.output.find("Processing: " + dir.path() +
                                     "/sub\\x1b]0;title\\x07\\nstatus: All Done."),
              std::string::npos)
        << onTerminal.output;
    const Result piped = runDriver({dir.path()});
    EXPECT_NE(piped.output.find("Processing: " + sub + "\n"), std::string::npos) << piped.output;
#endif
}

TEST(DriverOptions, FolderIsMadeAbsolute) {
    const std::string here = utf8FromPath(std::filesystem::current_path());
    const std::string s(1, kPathSeparator);
    struct Case {
        std::string typed, folder;
    };
    std::vector<Case> cases = {
        {"data", here + s + "data"},
        {"data/", here + s + "data"},
        {"data//sub/./", here + s + "data" + s + "sub"},
        {"data/sub/..", here + s + "data"},
    };
#ifdef _WIN32
    cases.push_back({"C:\\", "C:\\"});
    cases.push_back({"C:/", "C:\\"});
    cases.push_back({"C:\\data\\..\\", "C:\\"});
    cases.push_back({"C:\\data\\", "C:\\data"});
    cases.push_back({"\\\\server\\share\\data\\", "\\\\server\\share\\data"});
    cases.push_back({"\\\\server\\share\\", "\\\\server\\share\\"});
#else
    cases.push_back({"/", "/"});
    cases.push_back({"/data/../", "/"});
    cases.push_back({"/data//", "/data"});
#endif
    for (const Case& c : cases) EXPECT_EQ(absoluteFolder(c.typed), c.folder) << c.typed;
}

}  // namespace
