#pragma once
// The state of one merge run, handed from the run to the ordering step, the merging pass
// and the join of a pair. It lives only while the run lasts.

#include <string>
#include <unordered_map>

#include "log/WriteErrorLog.h"
#include "merge/Controls.h"
#include "os/File.h"
#include "sac/SacHeaderRecord.h"

class FileSystem;

// What a run needs besides the window's controls.
struct MergeServices {
    FileSystem& fs;
    const Clock& clock;
    ErrorLog log;
};

struct MergeRun {
    MergeRun(MergeControls& controls, MergeServices& runServices)
        : c(controls), services(runServices) {}
    MergeControls& c;
    MergeServices& services;
    float fillValue = 0;
    float maxGap = 300;
    std::string currentFolder;
    File file11;  // the base segment
    File file12;  // the candidate segment
    // The header of every file of the current folder as this run last read or wrote it. The
    // candidate search decides on these without opening every later file for every base:
    // nothing but the run changes a folder's files while it is merged.
    std::unordered_map<std::string, SacHeaderRecord> headerOfPath;
};
