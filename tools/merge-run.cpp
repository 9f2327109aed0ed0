// The merge run without a window: does what a user gets who opens FOLDER and clicks
// "Merge". Prints each progress line as it is appended, then "status: " and the status
// line; with --dry-run prints the plan instead and changes nothing. Exit status 0 when the
// run completed (or would), 1 when it failed (or would), 2 on a usage error.

#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>

#include "log/WriteErrorLog.h"
#include "merge/FolderCommit.h"
#include "merge/FolderListing.h"
#include "merge/JundalZ.h"
#include "merge/MemoryControls.h"
#include "os/Failure.h"
#include "os/FileSystem.h"
#include "os/Paths.h"
#include "os/ProgramArguments.h"
#include "os/Terminal.h"
#include "tools/DriverOptions.h"
#include "tools/PlanReport.h"
#include "tools/ProgressLine.h"
#ifdef SACMERGE_DESKTOP_REGIONAL_SETTINGS
#include "ui/DesktopRegionalSettings.h"
#endif

namespace {

std::unique_ptr<RegionalSettings> regionalSettings() {
#ifdef SACMERGE_DESKTOP_REGIONAL_SETTINGS
    return desktopRegionalSettings();
#else
    return std::make_unique<PatternRegionalSettings>();
#endif
}

// Hands each event of the run to the preview and the progress line that are there.
class Observers final : public RunObserver {
  public:
    PlanReport* report = nullptr;
    ProgressLine* progress = nullptr;
    void folderStarted(int index, int count, const std::string& folder) override {
        if (report) report->folderStarted(index, count, folder);
        if (progress) progress->folderStarted(index, count, folder);
    }
    void folderDiscovered(int files, std::uint64_t bytes) override {
        if (report) report->folderDiscovered(files, bytes);
        if (progress) progress->folderDiscovered(files, bytes);
    }
    void planReady(const FolderPlan& plan) override {
        if (report) report->planReady(plan);
        if (progress) progress->planReady(plan);
    }
    void traceCommitted(int segments, std::uint64_t bytesRead) override {
        if (progress) progress->traceCommitted(segments, bytesRead);
    }
};

}  // namespace

int main(int argc, char** argv) {
    auto options = parseDriverOptions(programArguments(argc, argv));
    if (!options) {
        std::fputs(kDriverUsage, stderr);
        std::fputs("Try merge-run --help for more.\n", stderr);
        return 2;
    }
    if (options->help) {
        std::fputs(kDriverHelp, stdout);
        return 0;
    }
    FileSystem& fs = systemFileSystem();
    const auto regional = regionalSettings();
    MergeServices services{
        fs, systemClock(), {programFolder(), &fs, &systemClock(), regional.get()}};

    std::optional<ProgressLine> progress;
    if (enableLineRedraw(StandardStream::Error))
        progress.emplace(
            std::chrono::steady_clock::now, [] { return terminalColumns(StandardStream::Error); },
            [](const std::string& text) {
                std::fputs(text.c_str(), stderr);
                std::fflush(stderr);
            });
    // Output to the same terminal goes above the progress line.
    const bool outputIsTerminal = isTerminal(StandardStream::Output);
    const bool sameTerminal = progress && outputIsTerminal;
    // On a terminal no name may send a control sequence or forge a line.
    auto shown = [&](const std::string& line) { return outputIsTerminal ? shownName(line) : line; };
    auto print = [&](const std::string& text) {
        if (sameTerminal) progress->clear();
        std::cout << text << std::flush;
        if (sameTerminal) progress->restore();
    };
    std::optional<PlanReport> report;
    if (options->dryRun)
        report.emplace(options->planFormat, print,
                       [&fs](const std::string& folder) { return journalIsThere(fs, folder); });

    MemoryForm form(fs);
    form.TxtMaxGapSize.setText(options->maxGap);
    form.TxtGapFill.setText(options->fill);
    form.ChkFillVal.setValue(options->mean ? 1 : 0);
    if (!options->dryRun)
        form.List1.onAdd = [&](const std::string& line) { print(shown(line) + "\n"); };
    if (progress) form.Form1.onEvents = [&] { progress->tick(); };

    const std::string folder = absoluteFolder(options->folder);
    form.List3.addItem(folder);
    try {
        for (const std::string& sub : listSubFolders(fs, folder))
            // A root keeps its separator, and its sub-folders are named with one.
            form.List3.addItem(isPathSeparator(folder.back()) ? folder + sub
                                                              : joinPath(folder, sub));
    } catch (const Failure& failure) {
        std::cerr << "merge-run: " << failure.what() << "\n";
        return 1;
    }

    Observers observers;
    observers.report = report ? &*report : nullptr;
    observers.progress = progress ? &*progress : nullptr;
    MergeControls controls = form.controls();
    const bool completed = JundalZ(controls, services, {options->dryRun, &observers});
    if (progress) progress->finish();
    const std::string status = form.Label1.caption();
    if (!report) {
        std::cout << "status: " << shown(status) << std::endl;
    } else {
        report->finish(completed ? std::nullopt : std::optional<std::string>(status));
        if (!completed && options->planFormat == PlanFormat::Tsv)
            std::cerr << "merge-run: the run would fail: "
                      << (isTerminal(StandardStream::Error) ? shownName(status) : status) << "\n";
    }
    return completed ? 0 : 1;
}
