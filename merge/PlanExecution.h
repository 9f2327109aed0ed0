#pragma once
// Planning a join and carrying out a folder's plan: each output trace is assembled in
// memory from its segments, each read whole once, written once to a temporary file beside
// its base, read back and flushed; then the traces of the batch replace their bases and the
// absorbed files go, through the folder's journal.

#include <cstdint>

#include "merge/MergeRun.h"

// Adds the join of `absorbed` to `into` (indexes into the run's files) to the pending plan,
// after the checks a join makes before it reads anything. The header of `into` takes the
// joined npts and e.
void planJoin(MergeRun& run, int into, int absorbed, std::int32_t gapSamples);

// Carries out the pending plan (or, in a dry run, only reports it) and empties it. A
// failure removes what it had staged and leaves every file as it was; only a failure after
// the journal is written leaves it for the next run to complete.
void carryOutPlan(MergeRun& run);
