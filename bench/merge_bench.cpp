// Sets merge runs against the least work a correct run must do:
//   merge_bench [--workload NAMES] [--rounds N] [--scale S]
// For every workload and round it writes two fresh copies of the workload's folder
// (untimed), times the floor on one and the merge run (as the "Merge" button runs it) on
// the other, and checks what each left. It prints each workload's ratio, peak memory,
// the calls per file and traffic, how the time grows with the number of files, and whether
// each target is met. Exit status 0 when every run left what it should, whatever the
// figures; 1 when one did not, could not run or crashed; 2 on a usage error; 128 plus the
// signal when interrupted.

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/ChildProcess.h"
#include "bench/Floor.h"
#include "bench/PeakResidentSet.h"
#include "bench/ThreadCount.h"
#include "bench/Workloads.h"
#include "log/WriteErrorLog.h"
#include "merge/Discovery.h"
#include "merge/JundalZ.h"
#include "merge/MemoryControls.h"
#include "sac/sacHeader.h"
#include "testing/CountingFileSystem.h"
#include "testing/PatternRegionalSettings.h"

namespace fs = std::filesystem;

namespace {

// Printed to stderr, with exit status 2, whenever parseOptions returns nothing.
constexpr const char* kUsage =
    "usage: merge_bench [--workload NAMES] [--rounds N] [--scale S]\n"
    "  --workload NAMES  a comma-separated choice of W1, W2, W3, W4, W5 and scaling\n"
    "                    (default: all but W5, the very large folder)\n"
    "  --rounds N        rounds of each workload, each on fresh copies (default 3)\n"
    "  --scale S         0 < S <= 1, shrinks the number of segments (default 1); the\n"
    "                    targets are meant for scale 1\n";

// The targets the figures are held against.
constexpr double kRatioTarget = 1.3;         // merge time over floor time
// Twice the files at a steady cost per file would take twice the time, so 2.3 leaves 15% for
// growth beyond that.
constexpr double kScalingTarget = 2.3;       // time of 20,000 event files over 10,000
constexpr double kPeakSlackMiB = 16;         // W1's peak growth: twice its largest output and this
constexpr double kLargeFolderPeakMiB = 100;  // W5's peak growth

// runBenchmark compares the entries at index 1 and 2, so the list needs at least three, with the
// pair to compare in those two places. Each count is shrunk by --scale before use.
const std::vector<int> kScalingFiles{2000, 10000, 20000};
// A W4 already measured can stand in for an entry of the series, so this has to agree with the
// samples per file that W4 is built with.
constexpr int kScalingSamples = 100;  // the shape of W4

// The defaults hold for a run without arguments, except that parseOptions fills workloads from
// defaultWorkloadNames.
struct Options {
    std::vector<std::string> workloads;
    bool scaling = true;
    int rounds = 3;
    double scale = 1.0;
};

// An empty name between two commas is kept, so "W1,,W2" gives three names, while a trailing comma
// adds none: "W1," gives just "W1". Empty text gives an empty list.
std::vector<std::string> splitNames(const std::string& text) {
    std::vector<std::string> names;
    std::stringstream in(text);
    for (std::string name; std::getline(in, name, ',');) names.push_back(name);
    return names;
}

// Reads the arguments as pairs of option and value, and returns nothing on the first one it can't
// accept. A repeated option replaces its earlier value; a name repeated within one --workload list
// is kept and measured again.
std::optional<Options> parseOptions(int argc, char** argv) {
    Options options;
    options.workloads = defaultWorkloadNames();
    for (int k = 1; k < argc; ++k) {
        const std::string arg = argv[k];
        // Every option takes a value, so a last argument standing alone is a usage error, whatever
        // it is.
        if (k + 1 >= argc) return std::nullopt;
        const std::string value = argv[++k];
        // Starts at the full length so that --workload, which never sets it, passes the check
        // after the try block.
        std::size_t used = value.size();
        try {
            if (arg == "--rounds") {
                options.rounds = std::stoi(value, &used);
            } else if (arg == "--scale") {
                options.scale = std::stod(value, &used);
            } else if (arg == "--workload") {
                // Naming workloads drops the defaults and the scaling series as well; the series
                // comes back only if "scaling" is among the names.
                options.workloads.clear();
                options.scaling = false;
                for (const std::string& name : splitNames(value)) {
                    const auto& known = workloadNames();
                    if (name == "scaling")
                        options.scaling = true;
                    else if (std::find(known.begin(), known.end(), name) != known.end())
                        options.workloads.push_back(name);
                    else
                        return std::nullopt;
                }
            } else {
                return std::nullopt;
            }
        } catch (const std::exception&) {
            // std::stoi and std::stod throw when the text doesn't start with a number or the
            // number is out of range.
            return std::nullopt;
        }
        // The number parsers stop at the first character that doesn't fit, so "3x" reads as 3 with
        // used at 1 of 2 characters. Without this check it would pass as 3 rounds, and "2.5" as 2.
        if (used != value.size()) return std::nullopt;
    }
    // The range of scale is tested as a negated whole because std::stod accepts "nan": both
    // comparisons are false for it, so it is refused here, where scale <= 0 || scale > 1 would let
    // it through. At least one round is needed because median reads an element of its list.
    if (!(options.scale > 0 && options.scale <= 1) || options.rounds < 1) return std::nullopt;
    return options;
}

// Writes back what making the copy left dirty, so that a timed run's flushes do not pay for
// it.
void flushFileSystem(const std::string& folder) {
    // syncfs works on the whole file system that holds the descriptor, so opening the folder is
    // enough and the files needn't be flushed one by one.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        ::syncfs(fd);
        ::close(fd);
    }
}

// A fresh copy of the workload, written back to the disk and read once, so that the timed
// run starts on a warm page cache and a clean disk.
std::string freshCopy(const Workload& workload, const std::string& scratch,
                      const std::string& name) {
    const std::string folder = scratch + "/" + name;
    // writeWorkload needs an existing, empty folder, so whatever lies under this name goes first.
    // remove_all accepts a path that doesn't exist.
    fs::remove_all(folder);
    fs::create_directories(folder);
    writeWorkload(workload, folder);
    flushFileSystem(folder);
    warmPageCache(folder);
    return folder;
}

// The whole file, byte for byte, or an empty string if it can't be opened. timeMerge uses it to
// put the error log into its message.
std::string textOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Wall time and the process's CPU time (user and system); the gap between them is mostly
// waiting for the disk.
struct Timing {
    double wall = 0, cpu = 0;
};

// RUSAGE_SELF adds up all threads of the process, so work handed to helper threads counts too and
// the CPU time can exceed the wall time. Child processes aren't included.
double cpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) * 1e-6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Starts when constructed and keeps running, since elapsed only reads the clocks. The steady clock
// keeps a change of the system time out of the wall figure.
class Stopwatch {
  public:
    Stopwatch() : wall_(std::chrono::steady_clock::now()), cpu_(cpuSeconds()) {}
    Timing elapsed() const {
        return {std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_).count(),
                cpuSeconds() - cpu_};
    }

  private:
    std::chrono::steady_clock::time_point wall_;
    double cpu_;
};

// The shared sample arrays keep their capacity from one run to the next; emptying them
// lets every run's peak include its own arrays.
void releaseSampleSlots() {
    // The old storage moves into the temporary and is released with it at the end of the
    // statement; emptying the array in place would leave its capacity allocated.
    SampleArray().swap(sharedSlots().BaseSamples);
}

// What a run asked of the system besides its time: the calls of the file seam, the flushes
// of a whole file system, and the threads it started.
struct Calls {
    FileSystemCounts seam;
    std::uint64_t fileSystemFlushes = 0;
    std::uint64_t threads = 0;
    // measure compares the calls of successive rounds with this; a single extra thread or flush is
    // enough to report that the counts varied.
    bool operator==(const Calls&) const = default;
};

// One floor run and one merge run. The peak growth belongs to the merge run; the floor's memory
// isn't measured.
struct RoundFigures {
    Timing floor, merge;
    double floorDeleting = 0;
    Calls floorCalls, mergeCalls;
    std::uint64_t peakGrowthBytes = 0;
};

// Runs the floor on its own fresh copy, returns its time, and hands back its calls and the seconds
// it spent deleting through the references. It throws if the folder isn't left as a correct run
// leaves it, because a ratio to a wrong floor would mean nothing.
Timing timeFloor(const Workload& workload, const std::string& scratch, Calls& calls,
                 double& deleting) {
    const std::string folder = freshCopy(workload, scratch, "floor");
    // The floor and the merge run both go through such a counting wrapper, so its overhead falls
    // on both sides of the ratio.
    CountingFileSystem counting(systemFileSystem());
    // Read before the stopwatch starts, and again after it is read, so that counting the threads
    // isn't part of the time.
    const std::uint64_t threadsBefore = threadsCreated();
    const Stopwatch stopwatch;
    const FloorFigures figures = runFloor(counting, workload, folder);
    // Taken straight after the run, before the counts are collected and the result is checked,
    // neither of which belongs to the floor.
    const Timing timing = stopwatch.elapsed();
    calls.fileSystemFlushes = figures.fileSystemFlushes;
    deleting = figures.deletingSeconds;
    calls.threads = threadsCreated() - threadsBefore;
    calls.seam = counting.counts();
    if (const std::string problem = checkResult(workload, folder); !problem.empty())
        throw std::runtime_error(workload.name + ": the floor left a wrong result: " + problem);
    fs::remove_all(folder);
    return timing;
}

// Runs JundalZ on its own fresh copy with a form built in memory, and returns its time, with the
// calls and the peak growth through the references. It throws unless the run reports success, logs
// no error, finds every input and leaves the right files.
Timing timeMerge(const Workload& workload, const std::string& scratch, PeakResidentSet& peak,
                 Calls& calls, std::uint64_t& peakGrowth) {
    const std::string folder = freshCopy(workload, scratch, "merge");
    const std::string logFolder = scratch + "/log";
    // The log folder starts empty, so an error log found after the run can only come from this
    // run.
    fs::remove_all(logFolder);
    fs::create_directories(logFolder);

    CountingFileSystem counting(systemFileSystem());
    PatternRegionalSettings regional;
    MergeServices services{
        counting, systemClock(), {logFolder, &counting, &systemClock(), &regional}};
    MemoryForm form(counting);
    form.TxtMaxGapSize.setText(workload.maxGap);
    form.List3.addItem(folder);
    // The count of files found is only a passing caption, replaced by "All Done." at the end of a
    // good run. The handler therefore watches each caption go by and remembers whether the
    // expected one appeared.
    const std::string allFound = countMessage(static_cast<int>(workload.inputs.size()));
    bool foundAll = false;
    form.Label1.onCaption = [&](const std::string& caption) {
        if (caption == allFound) foundAll = true;
    };
    // As the headless driver runs it: the list of SAC files is shown nowhere.
    CountedList sacFiles;
    MergeControls controls{form.List1,      sacFiles,    form.List3,      form.ListSort,
                           form.File1,      form.Label1, form.TxtGapFill, form.TxtMaxGapSize,
                           form.ChkFillVal, form.Form1};

    // Has to come before peak.start(): otherwise the arrays of the previous run would be part of
    // the baseline, and this run's growth would come out too small.
    releaseSampleSlots();
    peak.start();
    const std::uint64_t threadsBefore = threadsCreated();
    const Stopwatch stopwatch;
    const bool completed = JundalZ(controls, services);
    const Timing timing = stopwatch.elapsed();
    // The subtraction is unsigned, so the baseline is capped at the peak: a peak of 90 over a
    // baseline of 100 gives 90 - 90 = 0 instead of wrapping round to a huge number.
    peakGrowth = peak.peakBytes() - std::min(peak.peakBytes(), peak.baselineBytes());
    calls.threads = threadsCreated() - threadsBefore;
    calls.seam = counting.counts();

    const std::string wrong = workload.name + ": the merge run ";
    // The return value and the last caption must both say the run succeeded; on failure the
    // caption goes into the message as the reason.
    if (!completed || form.Label1.caption() != "All Done.")
        throw std::runtime_error(wrong + "failed: " + form.Label1.caption());
    if (fs::exists(errorLogPath(services.log)))
        throw std::runtime_error(wrong +
                                 "wrote to the error log: " + textOf(errorLogPath(services.log)));
    if (!foundAll)
        throw std::runtime_error(wrong + "did not find all " +
                                 std::to_string(workload.inputs.size()) + " SAC files");
    if (const std::string problem = checkResult(workload, folder); !problem.empty())
        throw std::runtime_error(wrong + "left a wrong result: " + problem);
    fs::remove_all(folder);
    return timing;
}

// Takes a copy, so sorting leaves the caller's list in round order. An even count gives the mean
// of the middle two: 1, 2, 4, 10 gives 3. The list must not be empty.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The medians of wall and of CPU time, each taken on its own.
Timing median(const std::vector<Timing>& timings) {
    // The two figures may therefore come from different rounds, and their difference needn't match
    // the disk wait of any one round.
    std::vector<double> wall, cpu;
    for (const Timing& t : timings) wall.push_back(t.wall), cpu.push_back(t.cpu);
    return {median(wall), median(cpu)};
}

// Memory is shown in binary units and file traffic, by mb below, in decimal ones: 1,048,576 bytes
// are 1.00 MiB but 1.05 MB.
double mib(std::uint64_t bytes) {
    return double(bytes) / (1024.0 * 1024.0);
}

double mb(std::uint64_t bytes) {
    return double(bytes) / 1e6;
}

std::uint64_t opens(const Calls& c) {
    return c.seam[Op::Open];
}

// Of files, of folders and of whole file systems.
std::uint64_t flushes(const Calls& c) {
    // The seam doesn't see flushes of a whole file system, so these are added from their own
    // counter.
    return c.seam[Op::Flush] + c.seam[Op::FlushFolder] + c.fileSystemFlushes;
}

// What the rounds of one workload come to.
struct Measured {
    std::string name, shape;
    std::size_t filesIn = 0, filesLeft = 0;
    std::uint64_t inputBytes = 0, largestOutputBytes = 0;
    Timing floor, merge;                // medians
    std::uint64_t peakGrowthBytes = 0;  // the highest of the rounds
    Calls floorCalls, mergeCalls;       // of the last round
    bool countsVaried = false;
    double floorDeleting = 0;  // median
    // A ratio of the two medians, not the median of the rounds' ratios. With merge at 2.6 s and
    // the floor at 2.0 s, of which 0.7 s went on deletes, this is 1.30 and the ratio without
    // deletes is 2.6 / 1.3 = 2.00.
    double ratio() const { return merge.wall / floor.wall; }
    // Against the floor without its deletes, whose cost depends most on the disk.
    double ratioToFloorWithoutDeletes() const { return merge.wall / (floor.wall - floorDeleting); }
};

// Prints one line with the kinds of call that occurred; kinds with a count of zero are left out,
// but the thread count is always shown.
void printCalls(const char* who, const Calls& calls) {
    const FileSystemCounts& counts = calls.seam;
    std::printf("  %s calls:", who);
    // Opens are listed by mode here, which is why the loop over the operations skips Op::Open; it
    // would show the same calls twice.
    for (std::size_t k = 0; k < kOpenModes; ++k)
        if (counts.opens[k] > 0)
            std::printf(" open(%s) %llu", modeName(static_cast<OpenMode>(k)),
                        static_cast<unsigned long long>(counts.opens[k]));
    for (std::size_t k = 0; k < kOps; ++k)
        if (counts.calls[k] > 0 && static_cast<Op>(k) != Op::Open)
            std::printf(" %s %llu", opName(static_cast<Op>(k)),
                        static_cast<unsigned long long>(counts.calls[k]));
    for (std::size_t k = 0; k < kOps; ++k)
        if (counts.failed[k] > 0)
            std::printf(" (%llu %s failed)", static_cast<unsigned long long>(counts.failed[k]),
                        opName(static_cast<Op>(k)));
    if (calls.fileSystemFlushes > 0)
        std::printf(" flush file system %llu",
                    static_cast<unsigned long long>(calls.fileSystemFlushes));
    std::printf(" threads %llu\n", static_cast<unsigned long long>(calls.threads));
}

// Runs all rounds of one workload, printing each as it ends, and condenses them into medians, the
// highest peak and the last round's calls. A wrong result in any run throws out of here, and the
// benchmark ends.
Measured measure(const Workload& workload, int rounds, const std::string& scratch,
                 PeakResidentSet& peak) {
    std::printf("\n%s: %s, %zu files, %.1f MB, max gap %s\n", workload.name.c_str(),
                workload.shape.c_str(), workload.inputs.size(), mb(workload.inputBytes()),
                workload.maxGap.c_str());
    // Output to a pipe or file is buffered, so without the flush the heading would not show while
    // the first round runs.
    std::fflush(stdout);
    Measured m;
    m.name = workload.name;
    m.shape = workload.shape;
    m.filesIn = workload.inputs.size();
    m.filesLeft = workload.traces.size();
    m.inputBytes = workload.inputBytes();
    m.largestOutputBytes = workload.largestOutputBytes();
    std::vector<Timing> floorTimes, mergeTimes;
    std::vector<double> floorDeleting;
    for (int r = 1; r <= rounds; ++r) {
        RoundFigures f;
        // Taking turns at going first spreads a drift of the machine's load over both.
        if (r % 2 == 0)
            f.merge = timeMerge(workload, scratch, peak, f.mergeCalls, f.peakGrowthBytes);
        // The floor stays in this one place while the merge run goes before it in even rounds and
        // after it in odd ones, so each runs exactly once a round. With three rounds the floor
        // goes first twice.
        f.floor = timeFloor(workload, scratch, f.floorCalls, f.floorDeleting);
        if (r % 2 == 1)
            f.merge = timeMerge(workload, scratch, peak, f.mergeCalls, f.peakGrowthBytes);
        std::printf(
            "  round %d: floor %.4f s (cpu %.4f s, deleting %.4f s), merge %.4f s (cpu %.4f s), "
            "%.2fx, peak growth %.1f MiB\n",
            r, f.floor.wall, f.floor.cpu, f.floorDeleting, f.merge.wall, f.merge.cpu,
            f.merge.wall / f.floor.wall, mib(f.peakGrowthBytes));
        std::fflush(stdout);
        floorTimes.push_back(f.floor);
        floorDeleting.push_back(f.floorDeleting);
        mergeTimes.push_back(f.merge);
        // The memory targets are upper limits, so the worst round counts rather than the middle
        // one.
        m.peakGrowthBytes = std::max(m.peakGrowthBytes, f.peakGrowthBytes);
        // m holds the calls of the round before, so each round is compared with its predecessor.
        // In the first round m is still all zeros, and comparing would always report a difference.
        if (r > 1 && (f.mergeCalls != m.mergeCalls || f.floorCalls != m.floorCalls))
            m.countsVaried = true;
        m.floorCalls = f.floorCalls;
        m.mergeCalls = f.mergeCalls;
    }
    m.floor = median(floorTimes);
    m.merge = median(mergeTimes);
    m.floorDeleting = median(floorDeleting);
    printCalls("floor", m.floorCalls);
    printCalls(m.countsVaried ? "merge (last round; they varied)" : "merge", m.mergeCalls);
    std::printf("  median: floor %.4f s (cpu %.4f s), merge %.4f s (cpu %.4f s), ratio %.2fx\n",
                m.floor.wall, m.floor.cpu, m.merge.wall, m.merge.cpu, m.ratio());
    return m;
}

// Names the file system by the magic number statfs reports, because flushes and deletes cost very
// different amounts on, say, tmpfs and a disk. ext2, ext3 and ext4 share one number and can't be
// told apart.
std::string fileSystemType(const std::string& path) {
    struct statfs info {};
    if (::statfs(path.c_str(), &info) != 0) return "unknown";
    switch (static_cast<unsigned long>(info.f_type)) {
        case 0xEF53:
            return "ext2/3/4";
        case 0x58465342:
            return "xfs";
        case 0x9123683E:
            return "btrfs";
        case 0x01021994:
            return "tmpfs";
        case 0x794C7630:
            return "overlayfs";
        default: {
            // Just large enough: "type 0x" takes 7 characters, a 64-bit number up to 16 hex
            // digits, and the terminating zero 1.
            char hex[24];
            std::snprintf(hex, sizeof hex, "type 0x%lx", static_cast<unsigned long>(info.f_type));
            return hex;
        }
    }
}

// Prints a Markdown table with one row per workload. The times are medians, while the opens,
// traffic and flushes are those of the last round.
void printTable(const std::vector<Measured>& all) {
    std::printf(
        "\n| workload | files in -> left | floor s (cpu; deleting) | merge s (cpu) | ratio | ratio "
        "to the floor without deletes | peak growth MiB | bytes per file | largest output MiB | "
        "opens per file | MB read | MB written | flushes |\n"
        "|---|---|---|---|---|---|---|---|---|---|---|---|---|\n");
    for (const Measured& m : all) {
        // Per-file figures divide by the files the run started with, not those left. Bytes per
        // file spreads the whole peak growth over them, including memory that doesn't depend on
        // their number.
        const double files = double(m.filesIn);
        std::printf(
            "| %s | %zu -> %zu | %.4f (%.4f; %.4f) | %.4f (%.4f) | %.2fx | %.2fx | %.1f | %.0f | "
            "%.1f | %.2f (floor %.2f) |"
            " %.1f (floor %.1f) | %.1f (floor %.1f) | %llu (floor %llu) |\n",
            m.name.c_str(), m.filesIn, m.filesLeft, m.floor.wall, m.floor.cpu, m.floorDeleting,
            m.merge.wall, m.merge.cpu, m.ratio(), m.ratioToFloorWithoutDeletes(),
            mib(m.peakGrowthBytes), double(m.peakGrowthBytes) / files, mib(m.largestOutputBytes),
            double(opens(m.mergeCalls)) / files, double(opens(m.floorCalls)) / files,
            mb(m.mergeCalls.seam.bytesRead), mb(m.floorCalls.seam.bytesRead),
            mb(m.mergeCalls.seam.bytesWritten), mb(m.floorCalls.seam.bytesWritten),
            static_cast<unsigned long long>(flushes(m.mergeCalls)),
            static_cast<unsigned long long>(flushes(m.floorCalls)));
    }
}

// The calls of the run per input file, those of the floor in brackets.
void printCallsPerFile(const std::vector<Measured>& all) {
    std::printf(
        "\ncalls per input file, merge (floor):\n"
        "| workload | opens | stats | flushes | removes (failed) | threads | set permissions | "
        "set owner |\n"
        "|---|---|---|---|---|---|---|---|\n");
    for (const Measured& m : all) {
        const double files = double(m.filesIn);
        // Formats one cell, merge first: 20,000 calls against the floor's 10,000 on 10,000 files
        // read "2.000 (1.000)".
        auto both = [&](std::uint64_t merge, std::uint64_t floor) {
            char text[64];
            std::snprintf(text, sizeof text, "%.3f (%.3f)", double(merge) / files,
                          double(floor) / files);
            return std::string(text);
        };
        const FileSystemCounts &run = m.mergeCalls.seam, &floor = m.floorCalls.seam;
        // The strings returned by both are temporaries that live until the end of this statement,
        // so their c_str() pointers stay valid throughout the printf. Only the merge run's failed
        // removes are shown, in a bracket of their own.
        std::printf("| %s | %s | %s | %s | %s (%.3f) | %s | %s | %s |\n", m.name.c_str(),
                    both(run[Op::Open], floor[Op::Open]).c_str(),
                    both(run[Op::Stat], floor[Op::Stat]).c_str(),
                    both(flushes(m.mergeCalls), flushes(m.floorCalls)).c_str(),
                    both(run[Op::Remove], floor[Op::Remove]).c_str(),
                    double(run.failures(Op::Remove)) / files,
                    both(m.mergeCalls.threads, m.floorCalls.threads).c_str(),
                    both(run[Op::SetPermissions], floor[Op::SetPermissions]).c_str(),
                    both(run[Op::SetOwner], floor[Op::SetOwner]).c_str());
    }
}

// Affects the printed line only; a FAIL doesn't change the exit status.
const char* verdict(bool met) {
    return met ? "PASS" : "FAIL";
}

// Measures every workload the options name, prints the figures and the targets; 0 when every
// run left what it should, 1 when one did not.
int runBenchmark(const Options& options, const std::string& scratch) {
    try {
        // One meter serves all runs; timeMerge calls start on it before each merge run.
        PeakResidentSet peak;
        std::printf("merge_bench: %d rounds, scale %g; %u cores; scratch folder on %s\n",
                    options.rounds, options.scale, std::thread::hardware_concurrency(),
                    fileSystemType(scratch).c_str());

        std::vector<Measured> all;
        for (const std::string& name : options.workloads)
            all.push_back(
                measure(makeWorkload(name, options.scale), options.rounds, scratch, peak));

        // The time of the W4 shape against the number of files; W4 itself is the middle one.
        std::vector<Measured> series;
        if (options.scaling) {
            for (int files : kScalingFiles) {
                // At scale 0.5 the series is 1,000, 5,000 and 10,000 files.
                const int scaled = scaledCount(files, options.scale);
                // The count is compared as well as the name, so a W4 of another size isn't taken
                // for this entry.
                auto w4 = std::find_if(all.begin(), all.end(), [&](const Measured& m) {
                    return m.name == "W4" && m.filesIn == std::size_t(scaled);
                });
                if (w4 != all.end()) {
                    // Copies the finished measurement instead of running the same rounds a second
                    // time.
                    series.push_back(*w4);
                    continue;
                }
                Workload workload = eventFiles("W4 shape", scaled, kScalingSamples);
                // Replaces the description eventFiles gave. The 100 is written out in the text, so
                // it has to change together with kScalingSamples.
                workload.shape =
                    std::to_string(scaled) + " 100-sample event files of one trace, an hour apart";
                // These go into series and not into all, so they appear in neither table and
                // aren't held to the ratio target.
                series.push_back(measure(workload, options.rounds, scratch, peak));
            }
        }

        std::printf("\npeak memory: %s, growth over the resident set at the start of the run\n",
                    peak.method());
        if (!all.empty()) {
            printTable(all);
            printCallsPerFile(all);
        }
        double growth = 0;
        if (!series.empty()) {
            std::printf("\ntime of the W4 shape by files:");
            for (const Measured& m : series)
                std::printf(" %zu files %.4f s (floor %.4f s);", m.filesIn, m.merge.wall,
                            m.floor.wall);
            // series has one entry for each of kScalingFiles, in the same order, so these are the
            // two largest counts. For example, 2.2 s over 1.0 s gives 2.20, within the target of
            // 2.3.
            growth = series[2].merge.wall / series[1].merge.wall;
            std::printf(" %zu / %zu files: %.2fx the time\n", series[2].filesIn, series[1].filesIn,
                        growth);
            // Taking the difference of two sizes cancels the memory that doesn't grow with the
            // files: 50,000,000 bytes at 20,000 files and 30,000,000 at 10,000 make 2,000 bytes
            // per added file. The counts become doubles before subtracting because a smaller
            // second peak would wrap as unsigned.
            const double added = double(series[2].filesIn) - double(series[1].filesIn);
            std::printf(
                "peak growth per added file from %zu to %zu files: %.0f bytes\n", series[1].filesIn,
                series[2].filesIn,
                (double(series[2].peakGrowthBytes) - double(series[1].peakGrowthBytes)) / added);
        }

        std::printf("\ntargets (median of %d rounds):\n", options.rounds);
        for (const Measured& m : all)
            std::printf("  %s merge within %.1fx of the floor: %.2fx  %s\n", m.name.c_str(),
                        kRatioTarget, m.ratio(), verdict(m.ratio() <= kRatioTarget));
        if (!series.empty())
            std::printf("  %zu files within %.1fx the time of %zu: %.2fx  %s\n", series[2].filesIn,
                        kScalingTarget, series[1].filesIn, growth,
                        verdict(growth <= kScalingTarget));
        for (const Measured& m : all)
            if (m.name == "W1") {
                // Both sides are in MiB: a largest output of 100 MiB allows a growth of 2 * 100 +
                // 16 = 216 MiB.
                const double limit = 2 * mib(m.largestOutputBytes) + kPeakSlackMiB;
                std::printf(
                    "  W1 peak growth within twice the largest output + %.0f MiB: %.1f MiB of "
                    "%.1f MiB  %s\n",
                    kPeakSlackMiB, mib(m.peakGrowthBytes), limit,
                    verdict(mib(m.peakGrowthBytes) <= limit));
            }
        // W5 isn't among the defaults, so this line appears only when it was named. Its limit is
        // fixed and doesn't depend on the size of the output.
        for (const Measured& m : all)
            if (m.name == "W5")
                std::printf("  W5 peak growth within %.0f MiB: %.1f MiB  %s\n", kLargeFolderPeakMiB,
                            mib(m.peakGrowthBytes),
                            verdict(mib(m.peakGrowthBytes) <= kLargeFolderPeakMiB));
    } catch (const std::exception& error) {
        // Any exception ends the whole benchmark, so the tables and targets aren't printed even
        // for workloads already measured; their round lines are.
        std::fprintf(stderr, "merge_bench: %s\n", error.what());
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const auto options = parseOptions(argc, argv);
    // Checked before the scratch folder is made, so a usage error touches nothing on disk.
    if (!options) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    try {
        // Created outside the callback, so the folder object outlives the benchmark run. The
        // callback captures options and scratch by reference, and both last until runInChild
        // returns.
        const ScratchFolder scratch("merge-bench");
        return runInChild("merge_bench", [&] { return runBenchmark(*options, scratch.path()); });
    } catch (const std::exception& error) {
        std::fprintf(stderr, "merge_bench: %s\n", error.what());
        return 1;
    }
}
