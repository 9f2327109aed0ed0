// The merge run without a window: does for each FOLDER what a user gets who opens it and
// clicks "Merge", the folder and its direct sub-folders one work folder after the other.
// Prints each progress line of the window's log as it is appended and a result line per
// work folder; with --dry-run prints the plan instead and changes nothing. Failures, notes
// and the progress line go to standard error. Exit status 0 when the run completed (or
// would), 1 when a folder failed (or would) or the output could not be written, 2 on a
// usage error, 130 when interrupted.

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>

#include "log/WriteErrorLog.h"
#include "merge/Discovery.h"
#include "merge/FolderCommit.h"
#include "merge/FolderListing.h"
#include "merge/JundalZ.h"
#include "merge/MemoryControls.h"
#include "os/Failure.h"
#include "os/FileSystem.h"
#include "os/Paths.h"
#include "os/ProgramArguments.h"
#include "os/Terminal.h"
#include "tools/ActivityFileSystem.h"
#include "tools/DriverOptions.h"
#include "tools/DriverStreams.h"
#include "tools/PlanReport.h"
#include "tools/ProgressLine.h"

namespace {

std::unique_ptr<RegionalSettings> regionalSettings() {
    return std::make_unique<SystemRegionalSettings>();
}

constexpr int kInterrupted = 130;  // as a shell reports a program ended by Ctrl-C

// A folder the run merges: a FOLDER of the command line or one of its direct sub-folders.
struct WorkFolder {
    std::string path;
    std::size_t given;  // which FOLDER of the command line it belongs to
    std::string top;    // that FOLDER, made absolute
    bool sub;
};

std::vector<WorkFolder> workFoldersOf(FileSystem& fs, const std::vector<std::string>& given) {
    std::vector<WorkFolder> folders;
    for (std::size_t k = 0; k < given.size(); ++k) {
        const std::string folder = absoluteFolder(given[k]);
        folders.push_back({folder, k, folder, false});
        try {
            for (const std::string& sub : listSubFolders(fs, folder))
                // A root keeps its separator, and its sub-folders are named with one.
                folders.push_back(
                    {isPathSeparator(folder.back()) ? folder + sub : joinPath(folder, sub), k,
                     folder, true});
        } catch (const Failure&) {
            // The run meets the folder itself and fails there as on any folder it cannot
            // list, with its result line and error-log entry.
        }
    }
    return folders;
}

// Tells the user once that the run is stopping, and takes the progress line away.
class InterruptNotice {
  public:
    InterruptNotice(DriverStreams& streams, bool dryRun) : streams_(streams), dryRun_(dryRun) {}
    void check() {
        if (!interruptRequested() || told_.exchange(true)) return;
        streams_.withProgress([](ProgressLine& line) { line.finish(); });
        streams_.err(std::string("merge-run: interrupted: ") +
                     (dryRun_ ? "the preview ends" : "the run stops") +
                     " where nothing is half done (press Ctrl-C again to end it at once)\n");
    }

  private:
    DriverStreams& streams_;
    bool dryRun_;
    std::atomic<bool> told_{false};
};

// The window the run yields to: it redraws the progress line and asks the run to stop when
// the user interrupts it or its output can no longer be written.
class DriverWindow final : public Window {
  public:
    DriverWindow(DriverStreams& streams, InterruptNotice& notice)
        : streams_(streams), notice_(notice) {}
    void setMousePointer(MousePointer) override {}
    void repaint() override {}
    void processPendingEvents() override {
        notice_.check();
        streams_.withProgress([](ProgressLine& line) { line.tick(); });
    }
    bool stopRequested() const override { return interruptRequested() || streams_.failed(); }

  private:
    DriverStreams& streams_;
    InterruptNotice& notice_;
};

// Hands each event of a work folder's run to the preview, the tally and the progress line,
// numbering the folders over the whole command; keeps the folder's files for the note on
// those not taken.
class Observers final : public RunObserver {
  public:
    Observers(DriverStreams& streams, PlanReport* report, int count, int year)
        : streams_(streams), report_(report), count_(count), year_(year) {}
    FolderTally tally;
    std::vector<NotTaken> notTaken;

    // Before the run of the work folder at index: a run that fails before the folder's turn
    // begins leaves nothing of the folder before it.
    void begin(int index) {
        index_ = index;
        notTaken.clear();
        filesKept_ = false;
        tally.folderStarted(index, count_, "");
    }
    void folderStarted(int, int, const std::string& folder) override {
        const int index = index_;
        folder_ = folder;
        tally.folderStarted(index, count_, folder);
        if (report_) report_->folderStarted(index, count_, folder);
        streams_.withProgress(
            [&](ProgressLine& line) { line.folderStarted(index, count_, folder); });
    }
    void folderDiscovered(int files, std::uint64_t bytes) override {
        tally.folderDiscovered(files, bytes);
        if (report_) report_->folderDiscovered(files, bytes);
        streams_.withProgress([&](ProgressLine& line) { line.folderDiscovered(files, bytes); });
    }
    void planReady(const FolderPlan& plan) override {
        tally.planReady(plan);
        if (report_) report_->planReady(plan);
        streams_.withProgress([&](ProgressLine& line) { line.planReady(plan); });
        if (!filesKept_ && plan.files) notTaken = filesNotTaken(folder_, *plan.files, year_);
        filesKept_ = true;
    }
    void traceCommitted(int segments, std::uint64_t bytesRead) override {
        streams_.withProgress(
            [&](ProgressLine& line) { line.traceCommitted(segments, bytesRead); });
    }

  private:
    DriverStreams& streams_;
    PlanReport* report_;
    int count_, year_;
    int index_ = 0;
    std::string folder_;
    bool filesKept_ = false;
};

// Where a FOLDER and its direct sub-folders hold no SAC file, a folder one level further
// down that does: the folder to name then is one level down.
std::optional<std::string> sacFilesFurtherDown(FileSystem& fs, const Clock& clock,
                                               const std::vector<WorkFolder>& subs) {
    constexpr int kFilesLooked = 64;
    int looked = 0;
    for (const WorkFolder& sub : subs) {
        try {
            for (const std::string& name : listSubFolders(fs, sub.path)) {
                const std::string deeper = joinPath(sub.path, name);
                for (const std::string& file : listFolderFiles(fs, deeper)) {
                    if (++looked > kFilesLooked) return std::nullopt;
                    if (recognizeFile(fs, clock, ErrorLog{}, joinPath(deeper, file),
                                      ProbeAccess::Reading))
                        return deeper;
                }
            }
        } catch (const Failure&) {
        }
    }
    return std::nullopt;
}

// On a terminal no name may send a control sequence or forge a line: the text's control
// characters are shown escaped, all but the line end it closes with.
std::string shownOn(StandardStream stream, const std::string& text) {
    if (streamKind(stream) != StreamKind::Terminal) return text;
    const bool lineEnd = !text.empty() && text.back() == '\n';
    return shownName(lineEnd ? text.substr(0, text.size() - 1) : text) + (lineEnd ? "\n" : "");
}

int runFolders(const DriverOptions& options, DriverStreams& streams) {
    const auto out = [&](const std::string& text) {
        streams.out(shownOn(StandardStream::Output, text));
    };
    const auto err = [&](const std::string& text) {
        streams.err(shownOn(StandardStream::Error, text));
    };
    const bool quiet = options.verbosity == Verbosity::Quiet;
    const bool verbose = options.verbosity == Verbosity::Verbose;
    for (const std::string& warning : numberWarnings(options))
        err("merge-run: warning: " + warning + "\n");

    ActivityFileSystem fs(systemFileSystem());
    const auto regional = regionalSettings();
    ErrorLog log{programFolder(), &fs, &systemClock(), regional.get()};
    if (options.errorLog) {
        log.path = absolutePath(*options.errorLog);
    } else if (const auto chosen = environmentVariable("SACMERGE_ERROR_LOG");
               chosen && !chosen->empty()) {
        log.path = absolutePath(*chosen);
    }
    std::atomic<bool> logTold{false};
    log.unwritten = [&](const std::string& path, const std::string& why) {
        if (logTold.exchange(true)) return;
        err("merge-run: cannot append to the error log " + path + ": " + why +
            "; --error-log FILE or SACMERGE_ERROR_LOG chooses another place\n");
    };
    MergeServices services{fs, systemClock(), log};

    const std::vector<WorkFolder> folders = workFoldersOf(fs, options.folders);
    const int count = static_cast<int>(folders.size());
    if (verbose || (!quiet && isTerminal(StandardStream::Error)))
        err(settingsLine(options, count, errorLogPath(log)));

    const bool progress = options.progress == ProgressChoice::Always ||
                          (options.progress == ProgressChoice::WhereTerminal && !quiet &&
                           enableLineRedraw(StandardStream::Error));
    if (progress) {
        enableLineRedraw(StandardStream::Error);
        // Asked for, the line shows from the start.
        streams.showProgress(
            std::chrono::steady_clock::now, [] { return terminalColumns(StandardStream::Error); },
            [&fs] { return fs.activity(); },
            options.progress == ProgressChoice::Always ? std::chrono::milliseconds(0)
                                                       : ProgressLine::kQuietStart);
    }
    catchInterrupts(std::string(progress ? "\r\033[K" : "") + "merge-run: ended at once" +
                    (options.dryRun
                         ? "; nothing was changed\n"
                         : ": the next run in the folder at hand first completes any merge cut "
                           "off there\n"));
    InterruptNotice notice(streams, options.dryRun);
    DriverWindow window(streams, notice);
    // Redrawn twice as often as it may change, so that no change waits long.
    std::optional<Ticker> redraws;
    if (progress)
        redraws.emplace(ProgressLine::kRedrawInterval / 2, [&] {
            notice.check();
            streams.withProgress([](ProgressLine& line) { line.tick(); });
        });

    std::optional<PlanReport> report;
    if (options.dryRun) {
        PlanReportOptions planOptions;
        planOptions.heading = options.heading;
        // A terminal shows one run; a file takes each write whole. Only a pipe mixes
        // long writes of parallel runs.
        if (streamKind(StandardStream::Output) == StreamKind::Pipe)
            planOptions.wholeWrite = atomicPipeWrite();
        report.emplace(
            options.planFormat, [&](const std::string& text) { streams.out(text); },
            [&fs](const std::string& folder) { return journalIsThere(fs, folder); }, planOptions);
    }

    MemoryForm form(fs);
    form.TxtMaxGapSize.setText(options.maxGap);
    form.TxtGapFill.setText(options.fill);
    form.ChkFillVal.setValue(options.mean ? 1 : 0);
    if (!options.dryRun && !quiet)
        form.List1.onAdd = [&](const std::string& line) { out(line + "\n"); };
    CountedList sacFiles;  // shown nowhere
    MergeControls controls{form.List1,      sacFiles,    form.List3,      form.ListSort,
                           form.File1,      form.Label1, form.TxtGapFill, form.TxtMaxGapSize,
                           form.ChkFillVal, window};

    Observers observers(streams, report ? &*report : nullptr, count, systemClock().now().year);
    PlanReport::Totals totals;
    int merged = 0, failed = 0;
    std::optional<std::string> endingFailure;
    std::string stoppedIn;  // the folder the run stopped in, or before
    bool stoppedBefore = false;
    std::int64_t sacFilesOfGiven = 0;
    bool givenFailed = false;
    for (int k = 0; k < count; ++k) {
        const WorkFolder& folder = folders[static_cast<std::size_t>(k)];
        if (window.stopRequested()) {
            stoppedIn = folder.path;
            stoppedBefore = true;
            break;
        }
        observers.begin(k);
        form.List3.clear();
        form.List3.addItem(folder.path);
        const bool completed = JundalZ(controls, services, {options.dryRun, &observers});
        if (!completed && window.stopRequested()) {
            stoppedIn = folder.path;
            break;
        }
        const PlanReport::Totals& counts = observers.tally.folder();
        sacFilesOfGiven += counts.filesNow;
        if (completed) {
            ++merged;
            totals.filesNow += counts.filesNow;
            totals.filesAfter += counts.filesAfter;
            totals.samplesFilled += counts.samplesFilled;
            totals.samplesCutBack += counts.samplesCutBack;
            if (report)
                report->endFolder();
            else if (!quiet)
                out(mergedLine(folder.path, counts));
        } else {
            ++failed;
            givenFailed = true;
            const std::string reason = form.Label1.caption();
            if (report)
                report->endFolder(reason);
            else if (!quiet)
                out(failedLine(folder.path, reason));
            err("merge-run: " + folder.path + ": " + reason + "\n");
            if (!options.keepGoing) endingFailure = reason;
        }
        if (!quiet) {
            std::vector<NotTaken> notTaken = observers.notTaken;
            if (folder.sub) {
                try {
                    for (const std::string& name : listSubFolders(fs, folder.path))
                        notTaken.push_back(
                            {name + kPathSeparator, "a folder below the work folders", true});
                } catch (const Failure&) {
                }
            }
            const std::string note = notTakenNote(folder.path, notTaken, verbose);
            if (!note.empty()) err("merge-run: note: " + note);
        }
        // At the end of a FOLDER of the command line: a hint where it holds no SAC file but
        // the folders one level further down do.
        const bool lastOfGiven =
            k + 1 == count || folders[std::size_t(k) + 1].given != folder.given;
        if (lastOfGiven) {
            if (!quiet && !givenFailed && sacFilesOfGiven == 0) {
                std::vector<WorkFolder> subs;
                for (const WorkFolder& other : folders)
                    if (other.given == folder.given && other.sub) subs.push_back(other);
                if (const auto deeper = sacFilesFurtherDown(fs, services.clock, subs)) {
                    const std::string& top = folder.top;
                    err("merge-run: note: " + top +
                        ": no SAC files in it or its direct sub-folders, but in folders "
                        "one level further down, such as " +
                        *deeper +
                        ": a run takes each FOLDER with its direct sub-folders only, so "
                        "name the folders one level down (merge-run " +
                        joinPath(top, "*") + ")\n");
                }
            }
            sacFilesOfGiven = 0;
            givenFailed = false;
        }
        if (endingFailure) break;
    }
    redraws.reset();
    streams.withProgress([](ProgressLine& line) { line.finish(); });

    if (interruptRequested()) {
        notice.check();
        const std::string where =
            stoppedIn.empty() ? "" : (stoppedBefore ? " before " : " in ") + stoppedIn;
        err("merge-run: interrupted" + where +
            (options.dryRun ? ": the preview is incomplete, and nothing was changed\n"
                            : ": the traces merged so far are kept, and the next run "
                              "merges what is left\n"));
        return kInterrupted;
    }
    if (report && streams.failure() == std::nullopt) report->finish(endingFailure);
    if (!report && !quiet && count > 1 && !streams.failed())
        out(runSummary(count, merged, failed, totals));
    if (const auto writeFailure = streams.failure()) {
        std::string text = "merge-run: " + *writeFailure;
        const std::string where = (stoppedBefore ? " before " : " in ") + stoppedIn;
        if (!stoppedIn.empty())
            text += options.dryRun ? "; the preview ends" + where
                                   : "; the run stopped" + where +
                                         " where nothing was half done, and the next run merges "
                                         "what is left";
        // Standard error may be what failed: then nothing more can be said.
        writeStandard(StandardStream::Error, text + "\n");
        return 1;
    }
    return failed > 0 ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    ignoreBrokenPipe();
    DriverStreams streams(writeStandard, streamKind(StandardStream::Output));
    const ParsedCommandLine parsed = parseDriverOptions(programArguments(argc, argv));
    const DriverOptions& options = parsed.options;
    if (!parsed.error.empty()) {
        streams.err("merge-run: " + parsed.error + "\n" + kDriverUsage +
                    "Try 'merge-run --help' for more.\n");
        return 2;
    }
    int status = 0;
    switch (options.action) {
        case DriverAction::Help:
            streams.out(driverHelp());
            break;
        case DriverAction::Version:
            streams.out(driverVersion() + "\n");
            break;
        case DriverAction::TsvHeading:
            streams.out(kPlanTsvHeading);
            break;
        case DriverAction::Run:
            return runFolders(options, streams);
    }
    if (const auto failure = streams.failure()) {
        writeStandard(StandardStream::Error, "merge-run: " + *failure + "\n");
        status = 1;
    }
    return status;
}
