#pragma once
// The rewrite of the base file with the merged trace in BaseHeader and BaseSamples, with
// fresh depmin, depmax and depmen, and the array statistics it takes them from.

#include <cstdint>

#include "log/WriteErrorLog.h"
#include "os/File.h"
#include "sac/sacHeader.h"

// Largest and smallest of the samples N1 to n2 (counted from 1); 0 when the range reaches
// outside the array.
double MaxOfArray(const SampleArray& xArray, std::int32_t N1, std::int32_t n2);
double MinOfArray(const SampleArray& xArray, std::int32_t N1, std::int32_t n2);

// Mean and sample variance of the samples 1 to N. Sums are taken in double precision, so
// the mean of a long trace stays the true mean.
void MeanValueAndVarians(const SampleArray& Data, std::int32_t N, float& ave, float& varians);

// Stores the fresh statistics in BaseHeader and writes header and samples over the base
// file, whose handle fnUpdate is open from the header read and stays open. The new trace
// goes to a hidden file beside the base, is flushed, takes the base's permissions and then
// replaces the base in one rename, so the base holds its old trace or the merged one, never
// a mix. A failure is logged ("zUpdateHeader" and the description) and then thrown on, so
// the merge does not go on to delete the appended segment.
void zUpdateHeader(FileSystem& fs, const ErrorLog& log, File& fnUpdate);

// The hidden file beside path that a rewrite goes through: "." + name + ".merging".
std::string rewriteTemporaryPath(const std::string& path);
