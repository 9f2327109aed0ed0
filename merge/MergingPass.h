#pragma once
// The merging passes over one folder. Each pass takes every List2 entry as a base and
// merges into it the first later entry of the same station and component that starts less
// than the maximum gap after the base ends. The pass loop stops when a pass merges nothing;
// between passes the folder is listed again.

#include <cstdint>

#include "merge/MergeRun.h"
#include "sac/SacHeaderRecord.h"
#include "sac/SegmentStartTime.h"

void runPassLoop(MergeRun& run);

// Whole seconds from the base's end (start + delta * npts, rounded) to the candidate's
// start; negative when they overlap.
std::int32_t gapSeconds(const SacHeaderRecord& base, DateTime baseStart, DateTime nextStart,
                        const std::string& basePath);

// Samples between the base's last sample and the candidate's first, from the exact start
// difference in milliseconds; negative when they overlap.
std::int32_t gapSamples(const SacHeaderRecord& base, DateTime baseStart,
                        const SacHeaderRecord& next, DateTime nextStart,
                        const std::string& basePath);

// The start in milliseconds: SegmentStartTime * 1000 + nzmsec.
std::int64_t startMilliseconds(const SacHeaderRecord& header, DateTime start);
