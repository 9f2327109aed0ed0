// Times merge runs over generated folders of segments:
//   merge_bench [--scale S] [--repetitions N] [--case NAME]
// Each repetition writes a fresh folder (untimed), merges it as the "Merge" button does,
// and checks what is left before the figures count. Exit status 0 when every run left what
// it should, 1 when one did not, 2 on a usage error.

#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/BenchCases.h"
#include "bench/CountingFileSystem.h"
#include "bench/PeakResidentSet.h"
#include "log/RegionalSettings.h"
#include "log/WriteErrorLog.h"
#include "merge/JundalZ.h"
#include "merge/MemoryControls.h"
#include "sac/sacHeader.h"
#include "tools/SegmentWriter.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kUsage =
    "usage: merge_bench [--scale S] [--repetitions N] [--case NAME]\n"
    "  --scale S        0 < S <= 1, shrinks the number of segments (default 1)\n"
    "  --repetitions N  runs of each case, each on a fresh folder (default 3)\n"
    "  --case NAME      only this case: contiguous, many-traces or gaps-above-max\n";

struct Options {
    double scale = 1.0;
    int repetitions = 3;
    std::string only;
};

std::optional<Options> parseOptions(int argc, char** argv) {
    Options options;
    for (int k = 1; k < argc; ++k) {
        const std::string arg = argv[k];
        if (k + 1 >= argc) return std::nullopt;
        const std::string value = argv[++k];
        std::size_t used = 0;
        try {
            if (arg == "--scale")
                options.scale = std::stod(value, &used);
            else if (arg == "--repetitions")
                options.repetitions = std::stoi(value, &used);
            else if (arg == "--case")
                options.only = value, used = value.size();
            else
                return std::nullopt;
        } catch (const std::exception&) {
            return std::nullopt;
        }
        if (used != value.size()) return std::nullopt;
    }
    if (!(options.scale > 0 && options.scale <= 1) || options.repetitions < 1) return std::nullopt;
    return options;
}

// A folder under /tmp that is removed however the benchmark ends, short of a signal.
class ScratchFolder {
  public:
    ScratchFolder() {
        char pattern[] = "/tmp/merge-bench-XXXXXX";
        if (!mkdtemp(pattern)) throw std::runtime_error("cannot make a scratch folder in /tmp");
        path_ = pattern;
    }
    ~ScratchFolder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) * 1e-6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Writes back what generation left dirty, so the run's own flushes do not pay for it.
void flushFileSystem(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        ::syncfs(fd);
        ::close(fd);
    }
}

// The shared sample arrays keep their capacity from one run to the next; emptying them
// lets every run's peak include its own arrays.
void releaseSampleSlots() {
    SampleArray().swap(sacHeader().BaseSamples);
    SampleArray().swap(sacHeader().NextSamples);
}

struct RunFigures {
    double wallMs = 0, cpuMs = 0;
    std::uint64_t peakBytes = 0, baselineBytes = 0;
    FileSystemCounts counts;
    int filesLeft = 0, filesExpected = 0;
    std::uint64_t inputBytes = 0;  // what generation wrote
};

// Empty when the folder holds exactly what the run should leave; otherwise what is wrong.
std::string checkResult(const std::string& folder, const ExpectedResult& expected, int& files) {
    files = 0;
    std::string problem;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        ++files;
        const std::string name = entry.path().filename().string();
        if (!entry.is_regular_file()) {
            problem = name + " is not a regular file";
            continue;
        }
        const SegmentOnDisk segment = readSegment(entry.path().string());
        const std::int32_t npts = segment.header[sac::npts];
        if (npts != expected.samplesEach)
            problem = name + " holds " + std::to_string(npts) + " samples, expected " +
                      std::to_string(expected.samplesEach);
        else if (segment.fileBytes != sac::kHeaderBytes + 4 * std::size_t(npts))
            problem = name + " is " + std::to_string(segment.fileBytes) + " bytes long";
    }
    if (files != expected.files)
        problem = std::to_string(files) + " files left, expected " + std::to_string(expected.files);
    return problem;
}

double mib(std::uint64_t bytes) {
    return double(bytes) / (1024.0 * 1024.0);
}

// Runs one repetition; throws with a description when the run did not do its job.
RunFigures runOnce(const BenchCase& benchCase, double scale, const std::string& scratch,
                   PeakResidentSet& peak) {
    const std::string data = scratch + "/data";
    const std::string logFolder = scratch + "/log";
    fs::remove_all(data);
    fs::remove_all(logFolder);
    fs::create_directories(data);
    fs::create_directories(logFolder);
    const ExpectedResult expected = benchCase.generate(data, scale);
    flushFileSystem(scratch);
    std::uint64_t inputBytes = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(data))
        inputBytes += entry.file_size();

    CountingFileSystem counting(systemFileSystem());
    PatternRegionalSettings regional;
    MergeServices services{
        counting, systemClock(), {logFolder, &counting, &systemClock(), &regional}};
    MemoryForm form(counting);
    form.TxtMaxGapSize.setText(benchCase.maxGap);
    form.List3.addItem(data);
    MergeControls controls = form.controls();

    releaseSampleSlots();
    RunFigures figures;
    figures.inputBytes = inputBytes;
    peak.start();
    const double cpu0 = cpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    const bool completed = JundalZ(controls, services);
    const auto t1 = std::chrono::steady_clock::now();
    figures.cpuMs = (cpuSeconds() - cpu0) * 1e3;
    figures.wallMs = std::chrono::duration<double, std::milli>(t1 - t0).count();
    figures.peakBytes = peak.peakBytes();
    figures.baselineBytes = peak.baselineBytes();
    figures.counts = counting.counts();

    if (!completed || form.Label1.caption() != "All Done.")
        throw std::runtime_error("the run failed: " + form.Label1.caption());
    if (fs::exists(errorLogPath(services.log)))
        throw std::runtime_error("the run wrote to the error log " + errorLogPath(services.log));
    figures.filesExpected = expected.files;
    const std::string problem = checkResult(data, expected, figures.filesLeft);
    if (!problem.empty()) throw std::runtime_error("wrong result: " + problem);
    return figures;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct CaseSummary {
    std::string name;
    int segments = 0, filesLeft = 0;
    double medianMs = 0, minMs = 0, medianCpuMs = 0;
    FileSystemCounts counts;
    double peakGrowthMib = 0;  // the highest of the runs
};

void printRun(int number, const RunFigures& f) {
    std::printf(
        "  run %d: %.1f ms wall, %.1f ms cpu, read %.1f MiB, written %.1f MiB, %llu fs calls,"
        " peak RSS %.1f MiB (%+.1f MiB over the start), files left %d (expected %d)\n",
        number, f.wallMs, f.cpuMs, mib(f.counts.bytesRead), mib(f.counts.bytesWritten),
        static_cast<unsigned long long>(f.counts.totalCalls()), mib(f.peakBytes),
        mib(f.peakBytes) - mib(f.baselineBytes), f.filesLeft, f.filesExpected);
    std::fflush(stdout);
}

// The file-system traffic of the case's runs, which a deterministic engine repeats exactly.
void printTraffic(const std::vector<RunFigures>& runs) {
    const RunFigures& last = runs.back();
    const FileSystemCounts& counts = last.counts;
    const bool same = std::all_of(runs.begin(), runs.end(),
                                  [&](const RunFigures& f) { return f.counts == counts; });
    std::printf("  calls per run%s:", same ? "" : " (of the last run; they varied)");
    for (std::size_t k = 0; k < kCallKinds; ++k)
        if (counts.calls[k] > 0)
            std::printf(" %s %llu", callKindName(static_cast<CallKind>(k)),
                        static_cast<unsigned long long>(counts.calls[k]));
    std::printf(
        "\n  input %.1f MiB; per run read %.2fx and wrote %.2fx the input, listed %llu "
        "entries\n",
        mib(last.inputBytes), double(counts.bytesRead) / double(last.inputBytes),
        double(counts.bytesWritten) / double(last.inputBytes),
        static_cast<unsigned long long>(counts.entriesListed));
}

CaseSummary summarize(const BenchCase& benchCase, const std::vector<RunFigures>& runs) {
    std::vector<double> wall, cpu;
    double peakGrowth = 0;
    for (const RunFigures& f : runs) {
        wall.push_back(f.wallMs);
        cpu.push_back(f.cpuMs);
        peakGrowth = std::max(peakGrowth, mib(f.peakBytes) - mib(f.baselineBytes));
    }
    return {benchCase.name,
            benchCase.segments,
            runs.back().filesLeft,
            median(wall),
            *std::min_element(wall.begin(), wall.end()),
            median(cpu),
            runs.back().counts,
            peakGrowth};
}

void printTable(const std::vector<CaseSummary>& summaries) {
    std::printf(
        "\n| case | files in -> left | median ms | min ms | median cpu ms | MiB read |"
        " MiB written | fs calls | fsync | peak growth MiB |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|\n");
    for (const CaseSummary& s : summaries)
        std::printf("| %s | %d -> %d | %.0f | %.0f | %.0f | %.1f | %.1f | %llu | %llu | %.1f |\n",
                    s.name.c_str(), s.segments, s.filesLeft, s.medianMs, s.minMs, s.medianCpuMs,
                    mib(s.counts.bytesRead), mib(s.counts.bytesWritten),
                    static_cast<unsigned long long>(s.counts.totalCalls()),
                    static_cast<unsigned long long>(s.counts[CallKind::Sync]), s.peakGrowthMib);
}

}  // namespace

int main(int argc, char** argv) {
    const auto options = parseOptions(argc, argv);
    if (!options) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    std::vector<BenchCase> cases = benchCases(options->scale);
    if (!options->only.empty()) {
        std::erase_if(cases, [&](const BenchCase& c) { return c.name != options->only; });
        if (cases.empty()) {
            std::fputs(kUsage, stderr);
            return 2;
        }
    }

    try {
        ScratchFolder scratch;
        PeakResidentSet peak;
        std::vector<CaseSummary> summaries;
        std::printf("merge_bench: scale %g, %d repetitions, scratch %s\n", options->scale,
                    options->repetitions, scratch.path().c_str());
        for (const BenchCase& benchCase : cases) {
            std::printf("\n%s: %s, max gap %s\n", benchCase.name.c_str(),
                        benchCase.description.c_str(), benchCase.maxGap.c_str());
            std::vector<RunFigures> runs;
            for (int r = 1; r <= options->repetitions; ++r) {
                runs.push_back(runOnce(benchCase, options->scale, scratch.path(), peak));
                printRun(r, runs.back());
            }
            printTraffic(runs);
            summaries.push_back(summarize(benchCase, runs));
        }
        std::printf("\npeak memory: %s, growth over the resident set at the start of the run\n",
                    peak.method());
        printTable(summaries);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "merge_bench: %s\n", error.what());
        return 1;
    }
    return 0;
}
