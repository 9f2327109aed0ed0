#pragma once
// Puts List2 in segment order before the first pass: traces (station and component) one
// after another, and within a trace the segments by start time. The sort key is station and
// component without blanks and NUL characters, the start time as "yyyymmddhhnnss", "!"
// and the path, in the sorted list ListSort.

#include "merge/MergeRun.h"

void orderSegments(MergeRun& run);
