#pragma once
// The merging passes of a folder, planned on headers. Each List2 entry in turn is the base;
// the first later entry of the same trace (network, station, location code and component,
// one sampling interval and one offset b) that starts less than the maximum gap after the
// base ends is joined to it: the join goes into the plan, the candidate leaves List2, and
// the base's header takes the joined npts and e. Passes repeat, with the folder listed
// again between them, until a pass joins nothing.

#include <string>

#include "merge/MergeRun.h"

void runPassLoop(MergeRun& run);

// Carries out the pending plan. Where a join's mean level turns out not to be a finite
// number, the joins planned before it are carried out, and then the earliest such failure
// goes on. The pass loop does this before a join whose fill the pending plan decides, and
// before a failure of the passes goes on; the run, at the end of each folder.
void carryOutPending(MergeRun& run);

// Why a candidate may not join the base whatever their times, or "" where it may: no data
// moves between owners. Both must have the same owner and group, and the base may be read by
// no one who may not read the candidate, since the candidate's samples go into the base and
// take its permissions: its mode bits allow no one more, and where the system keeps access
// lists (Windows) both have the same list. Where files have no owners (a FAT volume on
// Windows) every pair may join; where only one of the two has a known owner, none.
std::string ownersKeepApart(const FileStatus& base, const FileStatus& candidate);
