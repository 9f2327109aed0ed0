#pragma once
// The state of one merge run, handed from the run to discovery, ordering, the passes and
// the carrying out of their plans. It lives only while the run lasts.

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "log/WriteErrorLog.h"
#include "merge/Controls.h"
#include "merge/FolderCommit.h"
#include "merge/MergePlan.h"
#include "os/File.h"
#include "os/Folder.h"
#include "sac/sacHeader.h"

class FileSystem;
class StatisticsWorker;

// What a run needs besides the window's controls.
struct MergeServices {
    FileSystem& fs;
    const Clock& clock;
    ErrorLog log;
};

struct MergeRun {
    MergeRun(MergeControls& runControls, MergeServices& runServices, SacSlots& runSlots,
             RunOptions runOptions = {})
        : controls(runControls), services(runServices), sacSlots(runSlots), options(runOptions) {}
    MergeControls& controls;
    MergeServices& services;
    SacSlots& sacSlots;  // the shared header slots and sample arrays
    RunOptions options;

    float fillValue = 0;
    // A mean level still to be computed from traces the pending plan makes: the fill
    // value is not known until that plan is carried out.
    bool fillValuePending = false;
    float maxGap = 300;
    std::string currentFolder;
    // The chosen folder, the first of List3, through whose handle its sub-folders are
    // opened; and the current folder's handle, through which everything in it is done.
    Folder chosen;
    Folder folder;
    // What an interrupted run may have left in the current folder, until it is removed
    // before anything is staged.
    std::vector<Leftover> leftovers;
    bool leftoversRemoved = false;

    // The current folder's files in File1's order, the List2 entries as indexes into them,
    // and the joins planned but not yet carried out.
    std::vector<KnownFile> files;
    std::shared_ptr<const FolderNames> folderNames;  // the files' names
    std::vector<int> listedFiles;
    // Why a file would not open for reading and writing, by its index: the ordering step
    // ends the run on the first.
    std::unordered_map<int, std::string> readWriteFailures;
    // The whole header of the last SAC file discovery found: the ordering step leaves it in
    // the base slot, as reading every header in turn would.
    SacHeaderRecord lastSacHeader;
    FolderPlan pending;
    int pass = 0;
    // Takes the statistics of long output traces; started with the first of them.
    std::shared_ptr<StatisticsWorker> statistics;
    // Flushes the staged traces; started with the first of them.
    std::unique_ptr<StagedFlushes> flushes;

    ErrorLog log() const;  // the services' log, silent in a dry run
};

// Thrown when the window asked the run to stop at a point where nothing is half done.
struct RunStopped {};
