#pragma once
// Carrying out a folder's plan: each output trace is assembled in memory from its
// segments, each read whole once, written once to a temporary file beside its base, read
// back and flushed; then the traces of the batch replace their bases and the absorbed files
// go, through the folder's journal.

#include "merge/MergeRun.h"
#include "os/Failure.h"

struct PlannedJoin;

// A mean level that is not a finite number, met only while the plan is carried out.
struct MeanLevelFailure {
    const PlannedJoin* join;
    Failure failure;
};

// Carries out the pending plan (or, in a dry run, only reports it) and empties it. A
// failure removes what it had staged and leaves every file as it was; only a failure after
// the journal is written leaves it for the next run to complete. A mean level that is not a
// finite number throws MeanLevelFailure, with the joins planned before it that no commit
// made pending again.
void carryOutPlan(MergeRun& run);
