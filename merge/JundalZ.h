#pragma once
// A merge run over the work folders in List3: each folder's SAC files are found, put in
// segment order, and their joins planned on headers, pass by pass, then carried out one
// output trace at a time. Every failure ends the run through one failure path, which logs
// "Jundal" and the description and shows the description in Label1.

#include "merge/MergeRun.h"

// What the failure path's line in the error log begins with, before the description.
inline constexpr const char* kRunLogPrefix = "Jundal";

// True when the run completed, false when it ended through the failure path or stopped
// because the window asked it to.
bool JundalZ(MergeControls& controls, MergeServices& services, RunOptions options = {});
