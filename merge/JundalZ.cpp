#include "merge/JundalZ.h"

#include <new>
#include <optional>

#include "merge/Discovery.h"
#include "merge/FolderCommit.h"
#include "merge/FolderLock.h"
#include "merge/MergingPass.h"
#include "merge/Numbers.h"
#include "merge/PlanExecution.h"
#include "merge/SegmentOrdering.h"
#include "os/Failure.h"

ErrorLog MergeRun::log() const {
    if (options.dryRun) return ErrorLog{};
    return services.log;
}

namespace {

float readParameter(const TextBox& box, const char* name) {
    auto value = readLeadingNumber(box.text());
    if (!value)
        throw Failure(std::string("cannot read ") + name + ": \"" + box.text() +
                      "\" is beyond the range of a number");
    return *value;
}

void mergeFolder(MergeRun& run) {
    MergeControls& c = run.c;
    // Held until the folder is done, so that no other run changes it under this one; a dry
    // run changes nothing and takes none.
    std::optional<FolderLock> lock;
    if (!run.options.dryRun) lock.emplace(run.services.fs, run.currentFolder);
    if (!run.options.dryRun && completeInterruptedCommit(run.services.fs, run.currentFolder)) {
        c.List1.addItem("Completed the interrupted merge of an earlier run");
        c.List1.repaint();
        if (run.options.observer) run.options.observer->journalCompleted(run.currentFolder);
    }
    run.pending = FolderPlan{run.currentFolder, &run.files, {}};
    run.pass = 0;
    discoverSacFiles(run);
    orderSegments(run);
    // A join absorbs a file, so no folder plans more joins than it has files. Room that no
    // join takes is never touched, and costs no memory.
    run.pending.joins.reserve(run.list2.size());
    runPassLoop(run);
    if (run.pending.joins.empty() && run.options.observer)
        run.options.observer->planReady(run.pending);
    carryOutPlan(run);
}

void runFolders(MergeRun& run) {
    MergeControls& c = run.c;
    run.fillValue = readParameter(c.TxtGapFill, "the fill value");
    run.maxGap = readParameter(c.TxtMaxGapSize, "the maximum gap");
    if (!(run.maxGap > 0)) run.maxGap = 300.0f;
    c.List1.clear();
    const int folders = c.List3.count();
    for (int index = 0; index < folders; ++index) {
        c.Form1.processPendingEvents();
        if (c.Form1.stopRequested()) throw RunStopped{};
        run.currentFolder = c.List3.item(index);
        if (run.options.observer)
            run.options.observer->folderStarted(index, folders, run.currentFolder);
        c.List1.addItem("Processing: " + run.currentFolder);
        c.List1.repaint();
        mergeFolder(run);
        c.List1.addItem("DONE...");
        c.List1.repaint();
    }
    c.Form1.setMousePointer(MousePointer::Arrow);
    c.Label1.setCaption("All Done.");
    c.List3.clear();
    c.Form1.repaint();
}

// The sample arrays may hold the longest trace of the run; nothing needs them once it ends.
struct SamplesReleased {
    SacSlots& slots;
    ~SamplesReleased() {
        SampleArray().swap(slots.BaseSamples);
        SampleArray().swap(slots.NextSamples);
    }
};

void failRun(MergeRun& run, const std::string& description) {
    run.c.Form1.setMousePointer(MousePointer::Arrow);
    WriteErrorLog(run.log(), "Jundal" + description);
    run.c.Label1.setCaption(description);
}

}  // namespace

bool JundalZ(MergeControls& controls, MergeServices& services, RunOptions options) {
    MergeRun run{controls, services, sacHeader(), options};
    const SamplesReleased released{run.sacSlots};
    try {
        runFolders(run);
        return true;
    } catch (const RunStopped&) {
        run.c.Form1.setMousePointer(MousePointer::Arrow);
    } catch (const Failure& failure) {
        failRun(run, failure.what());
    } catch (const std::bad_alloc&) {
        failRun(run, "not enough memory to merge the segments in " + run.currentFolder);
    } catch (const std::exception& error) {
        failRun(run, error.what());
    }
    return false;
}
