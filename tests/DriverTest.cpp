// The merge-run command: it merges what a user would get from the window for FOLDER and
// its direct sub-folders, prints the progress lines and the status, and tells by its exit
// status how the run ended; its preview changes nothing and is exactly what the run then
// does; folders merged side by side by parallel workers end as merged one by one.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

#include "ChildProcess.h"
#include "ScratchTree.h"
#include "TestSupport.h"
#include "os/Paths.h"
#include "sac/SegmentStartTime.h"
#include "tools/DriverOptions.h"
#include "tools/PlanReport.h"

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

// The folder and its direct sub-folders are merged, deeper folders are not, and the output
// is the progress log followed by the status line.
TEST(DriverTest, MergesFolderAndDirectSubFolders) {
    ScratchFolder dir;
    std::string sub = dir.mkdir("sub"), deep = dir.mkdir("sub/deep");
    for (const std::string& folder : {dir.path(), sub, deep}) {
        writeSegment(joinPath(folder, "a.sac"), rampSegment("DRV", 10, 0, 0));
        writeSegment(joinPath(folder, "b.sac"), rampSegment("DRV", 10, 10, 40));
    }
    Result r = runDriver({"--max-gap", "60", "--fill", "2.5", dir.path() + "/sub/.."});
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output, "Processing: " + dir.path() + "\nDONE...\nProcessing: " + sub +
                            "\nDONE...\nstatus: All Done.\n");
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

// A run that fails exits 1 with the description as its status and logs it beside the
// driver; a bad command line exits 2 with the usage.
TEST(DriverTest, ExitStatusTellsHowTheRunEnded) {
    ScratchFolder dir;
    auto spec = rampSegment("BAD", 5, 0, 0);
    spec.second = 60;
    writeSegment(dir / "bad.sac", spec);
    ScratchDriver driver;
    Result failed = runDriver({dir.path()}, driver.path());
    const std::string description = "cannot take the start time of " + dir / "bad.sac";
    EXPECT_EQ(failed.status, 1) << failed.output;
    EXPECT_NE(failed.output.find("\nstatus: " + description), std::string::npos) << failed.output;
    EXPECT_EQ(driver.errorLog().rfind("Jundal" + description, 0), 0u) << driver.errorLog();

    const Arguments usageErrors[] = {{},
                                     {"--max-gap"},
                                     {"--bogus", "x"},
                                     {"a", "b"},
                                     {"--plan-format", "tsv", "x"},
                                     {"--dry-run", "--plan-format", "json", "x"},
                                     {"--dry-run", "--plan-format"}};
    for (const Arguments& args : usageErrors) {
        Result usage = runDriver(args);
        EXPECT_EQ(usage.status, 2) << testing::PrintToString(args);
        EXPECT_NE(usage.output.find("usage: merge-run"), std::string::npos)
            << testing::PrintToString(args);
    }
}

// --help tells the usage, every option, the exit statuses and an example, on standard output.
TEST(DriverTest, HelpDescribesTheCommand) {
    const Result help = runDriver({"--help"});
    EXPECT_EQ(help.status, 0);
    for (const char* part :
         {"usage: merge-run", "--max-gap TEXT", "--fill TEXT", "--mean", "--dry-run",
          "--plan-format tsv", "Exit status:", "  2  the command line is wrong", "Example:"})
        EXPECT_NE(help.output.find(part), std::string::npos) << part;
}

// A run's standard output and standard error apart.
struct Apart {
    int status;
    std::string out, err;
};

Apart runApart(Arguments arguments, const std::string& driver) {
    arguments.insert(arguments.begin(), driver);
    const ProcessOutcome outcome = runProcess(arguments, Output::Apart);
    return {outcome.exitStatus, outcome.output, outcome.errors};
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
// saying where and why the run would fail.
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
            if (!failing) {
                EXPECT_EQ(r.err, "");
            } else if (options.size() > 2 && options[2] == "tsv") {
                EXPECT_EQ(r.err, "merge-run: the run would fail: " + why + "\n");
            } else {
                EXPECT_NE(r.out.find(dir / "sub3" + ": 4 SAC files now, 3 after the merge\n"),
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
        EXPECT_EQ(f.size(), 12u) << line;
        if (f.size() != 12) continue;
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
        report.finish();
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

// An archive of four folders merged by four parallel workers, one merge-run per folder,
// ends byte for byte as the same folders merged one after the other.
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
                                 driver.path() + "' --fill -1 >/dev/null";
    EXPECT_EQ(std::system(parallel.c_str()), 0);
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

// Folder and file names in other scripts reach the driver from the command line, are
// listed, merged and printed as they are.
TEST(DriverTest, NamesInOtherScripts) {
    ScratchFolder dir;
    const std::string top = dir.mkdir("Станция Ω"), sub = dir.mkdir("Станция Ω/観測 2");
    for (const std::string& folder : {top, sub}) {
        writeSegment(joinPath(folder, "сегмент-1.sac"), rampSegment("UTF", 10, 0, 0));
        writeSegment(joinPath(folder, "сегмент-2.sac"), rampSegment("UTF", 10, 10, 10));
    }
    Result r = runDriver({top});
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output, "Processing: " + top + "\nDONE...\nProcessing: " + joinPath(top, "観測 2") +
                            "\nDONE...\nstatus: All Done.\n");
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
