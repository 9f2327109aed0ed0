#pragma once
// The merge engine before it planned on headers, kept as the reference of the differential
// test: it joins pair by pair and rewrites the base after every join, under the same
// compatibility rules as the engine.

#include "merge/MergeRun.h"

namespace reference {

// True when the run completed, false when it ended through the failure path.
bool referenceJundalZ(MergeControls& controls, MergeServices& services);

}  // namespace reference
