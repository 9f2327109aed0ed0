#pragma once
// A merge run over the work folders in List3: each folder's SAC files are found, put in
// segment order and joined trace by trace. Every failure ends the run through one failure
// path, which closes the segment files, logs "Jundal" and the description, and shows the
// description in Label1.

#include "merge/MergeRun.h"

// True when the run completed, false when it ended through the failure path.
bool JundalZ(MergeControls& controls, MergeServices& services);

// Fills List2 with the SAC files of the run's current folder, in File1's order, and shows
// the count in Label1 after each one.
void discoverSacFiles(MergeRun& run);

// "Total  12 SAC files detected."
std::string countMessage(int count);
