#pragma once
// The pair-by-pair reference engine that the differential test and the whole-run fuzzer
// hold the engine to: it joins pair by pair and rewrites the base after every join, reading
// both files whole each time, under the same compatibility rules as the engine, written
// here on their own (one trace: station, component, network and location code equal over
// all 8 bytes as stored, delta equal, b equal with an undefined b counting as 0).
//
// It shares with the engine, and so cannot check: the header record and its byte offsets
// (sac/SacHeaderRecord.h), recognition (zTestSACorNOT), start times (SegmentStartTime),
// the arithmetic of a gap, of the end time and of checked counts (merge/MergeArithmetic.h,
// merge/Numbers.h, successorGap, finiteFloat, checkedInt32), the ordering key
// (stationComponentKey, formatKeyTime), the lenient reading of the parameters, the
// sample-block check and sample decoding (sac/sacHeader.h), writing and reading back a
// trace (sac/TraceFile.h), the file list of the controls (merge/MemoryControls.h, in the
// name order of merge/NameOrder.h) and the error log.

#include "merge/MergeRun.h"

namespace reference {

// True when the run completed, false when it ended through the failure path.
bool referenceJundalZ(MergeControls& controls, MergeServices& services);

}  // namespace reference
