#pragma once
// Planning one join on headers alone: the checks a join makes before it reads anything, the
// fill it takes, and what it leaves in the base's header. Nothing on disk changes.

#include <cstdint>

#include "merge/MergeRun.h"

enum class JoinPlanned {
    Planned,
    // The pending plan must be carried out before this join can be planned: its fill value
    // is a mean level that plan computes, or its end time fails and a mean level of that
    // plan, which a join computes first, may fail before it.
    CarryOutFirst,
};

// Adds the join of `absorbed` to `into` (indexes into the run's files) to the pending plan,
// after the checks a join makes before it reads anything; the header of `into` takes the
// joined npts and e. A failed check throws; nothing changes when it answers CarryOutFirst.
JoinPlanned planJoin(MergeRun& run, int into, int absorbed, std::int32_t gapSamples);
