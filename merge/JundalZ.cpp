#include "merge/JundalZ.h"

#include <new>

#include "merge/Discovery.h"
#include "merge/FolderCommit.h"
#include "merge/FolderLock.h"
#include "merge/MergingPass.h"
#include "merge/Numbers.h"
#include "merge/SegmentOrdering.h"
#include "os/Failure.h"
#include "os/Paths.h"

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

// Opens the current folder's handle. The chosen folder, the first of List3, is opened by
// its path, the links on the way followed as the user chose it, and kept open; each later
// folder is opened through the handle of the folder it lies in, the chosen one where it is
// its sub-folder, and only if it is a folder itself: a symbolic link fails with
// too_many_symbolic_link_levels.
IoResult openWorkFolder(MergeRun& run, int index) {
    FileSystem& fs = run.services.fs;
    const std::string& path = run.currentFolder;
    if (index == 0 || !run.chosen.isOpen()) {
        if (IoResult r = Folder::open(fs, path, run.chosen); !r.ok()) return r;
        // A handle of its own for the folder's turn, whose lock ends with the turn.
        if (IoResult r = Folder::open(fs, path, run.folder); !r.ok()) return r;
        FileStatus chosen, turn;
        if (IoResult r = fs.status(run.chosen.handle(), chosen); !r.ok()) return r;
        if (IoResult r = fs.status(run.folder.handle(), turn); !r.ok()) return r;
        // Another folder took the path's place between the two opens.
        if (!sameFile(chosen, turn)) return IoResult::failed(std::errc::device_or_resource_busy);
        return IoResult::done();
    }
    if (const std::string name = entryOf(run.chosen.path(), path); !name.empty())
        return run.chosen.openSubFolder(name, path, run.folder);
    // A folder outside the chosen one: through the handle of its own parent.
    const std::string name = nameStart(path) == 0 ? "" : nameOfPath(path);
    if (name.empty() || name == "." || name == "..") return Folder::open(fs, path, run.folder);
    Folder parent;
    if (IoResult r = Folder::open(fs, folderOfPath(path), parent); !r.ok()) return r;
    return parent.openSubFolder(name, path, run.folder);
}

void mergeFolder(MergeRun& run) {
    MergeControls& c = run.controls;
    // The records of the folder before are not needed beside this one's listing.
    std::vector<KnownFile>().swap(run.files);
    run.folderNames.reset();
    run.leftovers.clear();
    if (!run.options.dryRun) {
        // Held until the folder's handle closes at the end of its turn, so that no other run
        // changes it under this one; a dry run changes nothing and takes none.
        lockFolder(run.folder);
        if (completeInterruptedCommit(run.folder)) {
            c.List1.addItem("Completed the interrupted merge of an earlier run");
            c.List1.repaint();
        }
        run.leftovers = findLeftovers(run.folder);
    }
    run.pending = FolderPlan{run.currentFolder, &run.files, {}, {}};
    run.pass = 0;
    run.leftoversRemoved = false;
    discoverSacFiles(run);
    orderSegments(run);
    // A join absorbs a file, so no folder plans more joins than it has files. Room that no
    // join takes is never touched, and costs no memory.
    run.pending.joins.reserve(run.listedFiles.size());
    runPassLoop(run);
    run.pending.names = run.folderNames;
    if (run.pending.joins.empty() && run.options.observer)
        run.options.observer->planReady(run.pending);
    carryOutPending(run);
    run.folder.closeQuietly();
}

void runFolders(MergeRun& run) {
    MergeControls& c = run.controls;
    run.fillValue = readParameter(c.TxtGapFill, "the fill value");
    run.maxGap = readParameter(c.TxtMaxGapSize, "the maximum gap");
    if (!(run.maxGap > 0)) run.maxGap = 300.0f;
    c.List1.clear();
    const int folders = c.List3.count();
    for (int index = 0; index < folders; ++index) {
        c.Form1.processPendingEvents();
        if (c.Form1.stopRequested()) throw RunStopped{};
        run.currentFolder = c.List3.item(index);
        const IoResult opened = openWorkFolder(run, index);
        // A sub-folder that is a symbolic link is no work folder: it is passed over.
        if (index > 0 && opened.error == std::errc::too_many_symbolic_link_levels) continue;
        if (run.options.observer)
            run.options.observer->folderStarted(index, folders, run.currentFolder);
        c.List1.addItem("Processing: " + run.currentFolder);
        c.List1.repaint();
        if (!opened.ok())
            failWith(run.options.dryRun ? "list folder" : "lock folder", run.currentFolder,
                     opened.error);
        mergeFolder(run);
        c.List1.addItem("DONE...");
        c.List1.repaint();
    }
    c.Form1.setMousePointer(MousePointer::Arrow);
    c.Label1.setCaption("All Done.");
    c.List3.clear();
    c.Form1.repaint();
}

// The sample array may hold the longest trace of the run; nothing needs it once it ends.
struct SamplesReleased {
    SacSlots& slots;
    ~SamplesReleased() { SampleArray().swap(slots.BaseSamples); }
};

void failRun(MergeRun& run, const std::string& description) {
    run.controls.Form1.setMousePointer(MousePointer::Arrow);
    WriteErrorLog(run.log(), kRunLogPrefix + description);
    run.controls.Label1.setCaption(description);
}

}  // namespace

bool JundalZ(MergeControls& controls, MergeServices& services, RunOptions options) {
    MergeRun run{controls, services, sharedSlots(), options};
    const SamplesReleased released{run.sacSlots};
    try {
        runFolders(run);
        return true;
    } catch (const RunStopped&) {
        run.controls.Form1.setMousePointer(MousePointer::Arrow);
    } catch (const Failure& failure) {
        failRun(run, failure.what());
    } catch (const std::bad_alloc&) {
        failRun(run, "not enough memory to merge the segments in " + run.currentFolder);
    } catch (const std::exception& error) {
        failRun(run, error.what());
    }
    return false;
}
