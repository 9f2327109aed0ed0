// Sets the window's merge run against merge-run's on copies of the same folder:
//   window_bench [--traces N] [--segments N] [--rounds N] [--big] [--timeout S]
// The folder holds N traces of N contiguous 10-s segments at 100 Hz (by default 100 x 400,
// 40,000 files). Each round writes two fresh copies (untimed), runs merge-run on one and
// the window (the real Form1, clicked as the user clicks "Merge") on the other, checks what
// each left, and measures the window's longest pause between two turns of its event loop.
// --big adds a folder of one 1 GB trace (ten 100 MB segments): the same comparison, then
// a run that is closed while that trace is written, timed from the close to the end of
// the program. Exit status 0 when every run left what it should, whatever the figures; 1
// when one did not or could not run; 2 on a usage error; 128 plus the signal when
// interrupted.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/ChildProcess.h"
#include "bench/Workloads.h"
#include "log/WriteErrorLog.h"
#include "os/Clock.h"
#include "os/FileSystem.h"
#include "sac/sacHeader.h"
#include "testing/ForwardingFileSystem.h"
#include "testing/PatternRegionalSettings.h"
#include "tools/SegmentWriter.h"
#include "ui/Form1.h"
#include "ui/ShortDateFormat.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr const char* kUsage =
    "usage: window_bench [--traces N] [--segments N] [--rounds N] [--big] [--timeout S]\n"
    "  --traces N    traces in the folder (default 100)\n"
    "  --segments N  contiguous 10-s segments of each trace (default 400)\n"
    "  --rounds N    rounds, each on fresh copies (default 3)\n"
    "  --big         also a folder of one 1 GB trace, merged and then closed while it is\n"
    "                written (about a minute more, and 4 GB of free disk)\n"
    "  --timeout S   a window run still going after S seconds is closed (default 600)\n";

constexpr double kRatioTarget = 2.0;  // the window's time over merge-run's
constexpr double kPauseTarget = 0.1;  // seconds between two turns of the event loop
constexpr double kEndTarget = 1.0;    // seconds from the run's stop to the program's end

struct Options {
    int traces = 100, segments = 400, rounds = 3;
    bool big = false;
    double timeout = 600;
};

std::optional<Options> parseOptions(int argc, char** argv) {
    Options options;
    for (int k = 1; k < argc; ++k) {
        const std::string flag = argv[k];
        if (flag == "--big") {
            options.big = true;
            continue;
        }
        if (k + 1 >= argc) return std::nullopt;
        const std::string value = argv[++k];
        std::size_t used = 0;
        try {
            if (flag == "--traces")
                options.traces = std::stoi(value, &used);
            else if (flag == "--segments")
                options.segments = std::stoi(value, &used);
            else if (flag == "--rounds")
                options.rounds = std::stoi(value, &used);
            else if (flag == "--timeout")
                options.timeout = std::stod(value, &used);
            else
                return std::nullopt;
        } catch (const std::exception&) {
            return std::nullopt;
        }
        if (used != value.size()) return std::nullopt;
    }
    if (options.traces < 1 || options.segments < 2 || options.rounds < 1 || !(options.timeout > 0))
        return std::nullopt;
    return options;
}

// "2020.100.00.15.00": the segment's start, which sorts in time order.
std::string startText(const SegmentSpec& spec) {
    char text[32];
    std::snprintf(text, sizeof text, "%04d.%03d.%02d.%02d.%02d", spec.year, spec.jday, spec.hour,
                  spec.minute, spec.second);
    return text;
}

// Traces of contiguous segments of `samples` samples at 100 Hz, named
// STATION.BHZ.START.sac, so that each trace's names sort in time order.
Workload contiguousTraces(const std::string& name, int traces, int segments, int samples) {
    Workload workload;
    workload.name = name;
    workload.shape = std::to_string(traces) + " traces x " + std::to_string(segments) +
                     " contiguous segments of " + std::to_string(samples) + " samples";
    for (int t = 0; t < traces; ++t) {
        char station[16];
        std::snprintf(station, sizeof station, "S%03d", t + 1);
        SegmentSpec spec;
        spec.station = station;
        spec.year = 2020;
        spec.jday = 100;
        TraceParts parts;
        long long phase = 0;
        for (int s = 0; s < segments; ++s) {
            spec.samples.resize(static_cast<std::size_t>(samples));
            for (float& x : spec.samples) x = static_cast<float>(phase++ % 100000) * 0.01f;
            parts.push_back(workload.inputs.size());
            workload.add(spec.station + ".BHZ." + startText(spec) + ".sac",
                         encodeTrace(segmentHeader(spec), spec.samples));
            advanceStart(spec, samples / 100);
        }
        workload.traces.push_back(std::move(parts));
    }
    return workload;
}

// A fresh copy, written back to the disk and read once, so that a timed run starts on a
// warm page cache and a clean disk.
std::string freshCopy(const Workload& workload, const std::string& scratch,
                      const std::string& name) {
    const std::string folder = scratch + "/" + name;
    fs::remove_all(folder);
    fs::create_directories(folder);
    writeWorkload(workload, folder);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        ::syncfs(fd);
        ::close(fd);
    }
    warmPageCache(folder);
    return folder;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// merge-run on the folder, as a script runs it; its output goes nowhere.
double timeMergeRun(const Workload& workload, const std::string& folder) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    std::string program = SACMERGE_MERGE_RUN;
    std::vector<char*> args{program.data(), const_cast<char*>(folder.c_str()), nullptr};
    const auto start = std::chrono::steady_clock::now();
    pid_t child = 0;
    const int failed =
        posix_spawn(&child, program.c_str(), &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) throw std::runtime_error("cannot start " + program);
    int status = 0;
    ::waitpid(child, &status, 0);
    const double seconds = secondsSince(start);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(workload.name + ": merge-run did not complete");
    if (const std::string problem = checkResult(workload, folder); !problem.empty())
        throw std::runtime_error(workload.name + ": merge-run left a wrong result: " + problem);
    return seconds;
}

// Passes every call on and notes when the run begins to write a large block (the samples of
// a trace) and when it last finished writing one.
class WatchedFileSystem final : public ForwardingFileSystem {
  public:
    explicit WatchedFileSystem(FileSystem& real) : ForwardingFileSystem(real) {}
    std::atomic<bool> writing{false};
    std::atomic<std::int64_t> lastLargeWrite{0};  // steady clock, nanoseconds

  protected:
    IoResult intercept(Call& call) override {
        const bool large = call.op == Op::Write && call.count >= (1u << 20);
        if (large) writing = true;
        const IoResult r = forward(call);
        if (large) lastLargeWrite = std::chrono::steady_clock::now().time_since_epoch().count();
        return r;
    }
};

struct WindowFigures {
    double seconds = 0;       // from the click on "Merge" to the final status shown
    double longestPause = 0;  // seconds between two turns of the event loop during the run
    bool finished = false;    // the run ended before the timeout
    std::string status;       // Label1 at the end
    // For a run closed while a trace is written: from the close until the window was
    // hidden, until the program's event loop ended, and from the last large write (the end
    // of the trace being written, where the run can stop) until the loop ended.
    double hidden = -1, ended = -1, endedAfterWriting = -1;
};

// The window on the folder: Form1 starts in it, so that it is the one work folder, and
// "Merge" is clicked. With closeWhileWriting the window is closed as soon as the run writes
// a trace's samples.
WindowFigures runWindow(const std::string& folder, const std::string& logFolder, double timeout,
                        bool closeWhileWriting = false) {
    // The shared sample arrays keep their capacity from one run to the next; emptied, every
    // run pays for its own, as merge-run does.
    SampleArray().swap(sharedSlots().BaseSamples);
    WatchedFileSystem watched(systemFileSystem());
    PatternRegionalSettings regional;
    MergeServices services{
        watched, systemClock(), {logFolder, &watched, &systemClock(), &regional}};
    const FixedShortDateFormat dateFormat(QStringLiteral("dd.MM.yyyy"));
    Form1 form({services, dateFormat, folder, {"/"}});
    if (!form.startUp()) throw std::runtime_error("the window did not start");
    auto* merge = form.findChild<QAbstractButton*>(QStringLiteral("CmdMerge"));
    auto* label1 = form.findChild<QLabel*>(QStringLiteral("Label1"));
    if (merge == nullptr || label1 == nullptr) throw std::runtime_error("no Merge button");

    WindowFigures figures;
    QEventLoop loop;
    QElapsedTimer clock;
    qint64 lastTurn = -1, closedAt = -1;
    bool started = false;
    QTimer turns;
    turns.setInterval(0);
    QObject::connect(&turns, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        if (lastTurn >= 0)
            figures.longestPause = std::max(figures.longestPause, (now - lastTurn) / 1e9);
        lastTurn = now;
        if (!started) return;
        if (!form.mergeRunning()) {
            figures.seconds = now / 1e9;
            figures.finished = true;
            loop.quit();
            return;
        }
        const bool writing = closeWhileWriting && watched.writing;
        if (closedAt < 0 && (writing || now / 1e9 > timeout)) {
            closedAt = now;
            form.close();
            if (!form.isVisible()) figures.hidden = (clock.nsecsElapsed() - closedAt) / 1e9;
        }
    });
    QTimer::singleShot(0, [&] {
        clock.start();
        started = true;
        turns.start();
        merge->click();  // returns when the run has ended if the window runs it in turn
    });
    loop.exec();
    turns.stop();
    if (closedAt >= 0) {
        const auto end = std::chrono::steady_clock::now();
        figures.ended = (clock.nsecsElapsed() - closedAt) / 1e9;
        if (watched.writing)
            figures.endedAfterWriting =
                std::chrono::duration<double>(
                    end.time_since_epoch() -
                    std::chrono::steady_clock::duration(watched.lastLargeWrite.load()))
                    .count();
        figures.finished = false;
    }
    figures.status = label1->text().toStdString();
    return figures;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

const char* verdict(bool met) {
    return met ? "PASS" : "FAIL";
}

struct Compared {
    std::string name;
    double mergeRun = 0, window = 0, longestPause = 0;
    bool finished = true;
};

// Rounds of merge-run and the window on fresh copies, taking turns at going first.
Compared compare(const Workload& workload, int rounds, const std::string& scratch, double timeout) {
    std::printf("\n%s: %s, %zu files, %.1f MB\n", workload.name.c_str(), workload.shape.c_str(),
                workload.inputs.size(), double(workload.inputBytes()) / 1e6);
    std::fflush(stdout);
    const std::string logFolder = scratch + "/log";
    Compared c;
    c.name = workload.name;
    std::vector<double> mergeRuns, windows;
    for (int r = 1; r <= rounds; ++r) {
        double mergeRun = 0;
        WindowFigures window;
        auto timeWindow = [&] {
            const std::string folder = freshCopy(workload, scratch, "window");
            fs::create_directories(logFolder);
            window = runWindow(folder, logFolder, timeout);
            if (window.finished) {
                if (window.status != "All Done.")
                    throw std::runtime_error(workload.name +
                                             ": the window's run failed: " + window.status);
                if (fs::exists(logFolder + "/Zerror.txt"))
                    throw std::runtime_error(workload.name + ": the window's run wrote to the log");
                if (const std::string problem = checkResult(workload, folder); !problem.empty())
                    throw std::runtime_error(workload.name +
                                             ": the window left a wrong result: " + problem);
            }
            fs::remove_all(folder);
        };
        auto timeDriver = [&] {
            const std::string folder = freshCopy(workload, scratch, "merge-run");
            mergeRun = timeMergeRun(workload, folder);
            fs::remove_all(folder);
        };
        if (r % 2) {
            timeDriver();
            timeWindow();
        } else {
            timeWindow();
            timeDriver();
        }
        if (window.finished)
            std::printf(
                "  round %d: merge-run %.3f s, window %.3f s (%.2fx), longest pause %.1f ms\n", r,
                mergeRun, window.seconds, window.seconds / mergeRun, window.longestPause * 1e3);
        else
            std::printf(
                "  round %d: merge-run %.3f s, window not done after %.0f s, longest pause "
                "%.1f ms\n",
                r, mergeRun, timeout, window.longestPause * 1e3);
        std::fflush(stdout);
        mergeRuns.push_back(mergeRun);
        windows.push_back(window.finished ? window.seconds : timeout);
        c.longestPause = std::max(c.longestPause, window.longestPause);
        c.finished = c.finished && window.finished;
        if (!window.finished) break;  // a window that takes that long takes it every round
    }
    c.mergeRun = median(mergeRuns);
    c.window = median(windows);
    return c;
}

// A window run closed while the 1 GB trace is written: what is left is either every file
// as it was or the merged trace, and nothing else.
WindowFigures closeWhileWriting(const Workload& workload, const std::string& scratch) {
    const std::string folder = freshCopy(workload, scratch, "closed");
    const std::string logFolder = scratch + "/log";
    fs::create_directories(logFolder);
    const WindowFigures figures = runWindow(folder, logFolder, 1e9, true);
    std::vector<std::string> left;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        left.push_back(entry.path().filename().string());
    std::vector<std::string> before;
    for (std::size_t file = 0; file < workload.inputs.size(); ++file)
        before.push_back(workload.nameOf(file));
    std::sort(left.begin(), left.end());
    std::sort(before.begin(), before.end());
    if (left != before && !checkResult(workload, folder).empty())
        throw std::runtime_error("the closed run left neither the segments nor the merged trace");
    fs::remove_all(folder);
    return figures;
}

int runBenchmark(int argc, char** argv, const Options& options, const std::string& scratch) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    try {
        std::printf("window_bench: %d rounds on the %s platform\n", options.rounds,
                    QGuiApplication::platformName().toStdString().c_str());
        std::vector<Compared> all;
        all.push_back(compare(contiguousTraces("many", options.traces, options.segments, 1000),
                              options.rounds, scratch, options.timeout));
        std::optional<WindowFigures> closed;
        if (options.big) {
            const Workload big = contiguousTraces("1 GB trace", 1, 10, 25'000'000);
            all.push_back(compare(big, options.rounds, scratch, options.timeout));
            closed = closeWhileWriting(big, scratch);
        }

        std::printf(
            "\n| folder | files | merge-run s | window s | window / merge-run | longest "
            "pause ms |\n|---|---|---|---|---|---|\n");
        for (const Compared& c : all)
            std::printf(
                "| %s | %s | %.3f | %s%.3f | %.2fx | %.1f |\n", c.name.c_str(),
                c.name == "many" ? std::to_string(options.traces * options.segments).c_str() : "10",
                c.mergeRun, c.finished ? "" : "> ", c.window, c.window / c.mergeRun,
                c.longestPause * 1e3);
        if (closed)
            std::printf(
                "\nclosed while the 1 GB trace was written: hidden after %.1f ms, the "
                "program's loop ended %.3f s after the close and %.3f s after the last "
                "write of the trace\n",
                closed->hidden * 1e3, closed->ended, closed->endedAfterWriting);

        std::printf("\ntargets (median of the rounds):\n");
        for (const Compared& c : all) {
            const double ratio = c.window / c.mergeRun;
            std::printf("  %s: window within %.0fx of merge-run: %.2fx  %s\n", c.name.c_str(),
                        kRatioTarget, ratio, verdict(c.finished && ratio <= kRatioTarget));
            std::printf("  %s: no pause over %.0f ms: %.1f ms  %s\n", c.name.c_str(),
                        kPauseTarget * 1e3, c.longestPause * 1e3,
                        verdict(c.longestPause <= kPauseTarget));
        }
        if (closed) {
            std::printf("  closed while writing: hidden at once: %s\n",
                        verdict(closed->hidden >= 0 && closed->hidden <= kPauseTarget));
            std::printf(
                "  closed while writing: ended within %.0f s of the end of the trace's "
                "writing: %.3f s  %s\n",
                kEndTarget, closed->endedAfterWriting,
                verdict(closed->endedAfterWriting >= 0 && closed->endedAfterWriting <= kEndTarget));
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "window_bench: %s\n", error.what());
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const auto options = parseOptions(argc, argv);
    if (!options) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    try {
        const ScratchFolder scratch("window-bench");
        return runInChild("window_bench",
                          [&] { return runBenchmark(argc, argv, *options, scratch.path()); });
    } catch (const std::exception& error) {
        std::fprintf(stderr, "window_bench: %s\n", error.what());
        return 1;
    }
}
