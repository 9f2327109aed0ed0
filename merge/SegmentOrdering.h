#pragma once
// Puts List2 in segment order before the first pass of a folder: traces one after another,
// and within a trace the segments by start time. Each file's key is station and component
// (blanks and NUL characters removed), the start time as "yyyymmddhhnnss", "!" and the
// path; the sorted list ListSort orders the keys.

#include <string>

#include "merge/MergeRun.h"
#include "sac/SacHeaderRecord.h"

void orderSegments(MergeRun& run);

// Station followed by component, without blanks or NUL characters.
std::string stationComponentKey(const SacHeaderRecord& header);

// Same station and same component, each compared over its full width as stored, padding
// included, letter case kept: what tells two traces apart.
bool sameTrace(const SacHeaderRecord& a, const SacHeaderRecord& b);
