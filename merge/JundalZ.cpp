#include "merge/JundalZ.h"

#include <new>

#include "merge/FolderListing.h"
#include "merge/MergingPass.h"
#include "merge/Numbers.h"
#include "merge/SegmentOrdering.h"
#include "os/Failure.h"
#include "sac/zTestSACorNOT.h"

std::string countMessage(int count) {
    return "Total  " + std::to_string(count) + " SAC files detected.";
}

void discoverSacFiles(MergeRun& run) {
    MergeControls& c = run.c;
    c.List2.clear();
    c.File1.setFolder(run.currentFolder);
    c.File1.reread();
    const int files = c.File1.count();
    for (int k = 0; k < files; ++k) {
        const std::string path = joinPath(c.File1.folder(), c.File1.item(k));
        if (zTestSACorNOT(run.services.fs, run.services.clock, run.services.log, path)) {
            c.List2.addItem(path);
            c.Label1.setCaption(countMessage(c.List2.count()));
        }
    }
    c.List2.repaint();
}

namespace {

float readParameter(const TextBox& box, const char* name) {
    auto value = readLeadingNumber(box.text());
    if (!value)
        throw Failure(std::string("cannot read ") + name + ": \"" + box.text() +
                      "\" is beyond the range of a number");
    return *value;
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
        run.currentFolder = c.List3.item(index);
        c.List1.addItem("Processing: " + run.currentFolder);
        c.List1.repaint();
        discoverSacFiles(run);
        orderSegments(run);
        runPassLoop(run);
        c.List1.addItem("DONE...");
        c.List1.repaint();
    }
    c.Form1.setMousePointer(MousePointer::Arrow);
    c.Label1.setCaption("All Done.");
    c.List3.clear();
    c.Form1.repaint();
}

void failRun(MergeRun& run, const std::string& description) {
    run.file11.closeQuietly();
    run.file12.closeQuietly();
    run.c.Form1.setMousePointer(MousePointer::Arrow);
    WriteErrorLog(run.services.log, "Jundal" + description);
    run.c.Label1.setCaption(description);
}

}  // namespace

bool JundalZ(MergeControls& controls, MergeServices& services) {
    MergeRun run{controls, services};
    try {
        runFolders(run);
        return true;
    } catch (const Failure& failure) {
        failRun(run, failure.what());
    } catch (const std::bad_alloc&) {
        failRun(run, "not enough memory to merge the segments in " + run.currentFolder);
    } catch (const std::exception& error) {
        failRun(run, error.what());
    }
    return false;
}
