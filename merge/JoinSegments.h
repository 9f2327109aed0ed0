#pragma once
// Joins an accepted pair: the base's samples, gapSamples fill values (or, where the two
// overlap, the base cut back by as many samples), then the candidate's samples. The merged
// trace replaces the base file, is read back and compared, and only then is the candidate
// removed from List2 and deleted.

#include <cstdint>
#include <string>

#include "merge/MergeRun.h"

// file11 holds the base and file12 the candidate, both read up to the end of their headers
// into BaseHeader and NextHeader. Returns with file12 closed and file11 still open.
void joinSegments(MergeRun& run, std::int32_t gapSamples, int candidateIndex,
                  const std::string& candidatePath);
