#pragma once
// The merging passes of a folder, planned on headers. Each List2 entry in turn is the base;
// the first later entry of the same trace (network, station, location code and component,
// one sampling interval and one offset b) that starts less than the maximum gap after the
// base ends is joined to it: the join goes into the plan, the candidate leaves List2, and
// the base's header takes the joined npts and e. Passes repeat, with the folder listed
// again between them, until a pass joins nothing.

#include "merge/MergeRun.h"

void runPassLoop(MergeRun& run);
