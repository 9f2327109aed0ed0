#pragma once
// The routines of the pair-by-pair reference engine that the engine does without: a SAC
// file's header and samples read whole into arrays, the array statistics, and the rewrite of
// a base file in place. The engine reads each segment once straight into its output trace
// and takes the statistics piece by piece (sac/TraceStatistics.h); the tests hold it to
// these.

#include <cstdint>
#include <string>

#include "log/WriteErrorLog.h"
#include "os/File.h"
#include "sac/sacHeader.h"

// Opens the file for reading and writing without truncating it and reads its 632-byte
// header into the slot. The file stays open for the sample read. A file that ends inside
// its header is a failure.
File readHeader(FileSystem& fs, const std::string& path, SacHeaderRecord& slot);

// Reads the header's npts samples from offset 632 into the array, after checkSampleBlock.
// The array is given room for `capacity` samples first when that is more, so that a trace
// about to grow is not copied.
void readSamples(File& file, const SacHeaderRecord& header, SampleArray& samples,
                 std::size_t capacity = 0);

// Largest and smallest of the samples N1 to n2 (counted from 1); 0 when the range reaches
// outside the array.
double MaxOfArray(const SampleArray& xArray, std::int32_t N1, std::int32_t n2);
double MinOfArray(const SampleArray& xArray, std::int32_t N1, std::int32_t n2);

// Mean and sample variance of the samples 1 to N. Sums are taken in double precision, so
// the mean of a long trace stays the true mean.
void MeanValueAndVarians(const SampleArray& Data, std::int32_t N, float& ave, float& varians);

// Stores the fresh statistics in BaseHeader and writes header and samples over the base
// file, whose handle fnUpdate is open from the header read and stays open: staged beside
// the base in its folder (sac/StagedTrace.h), then put in its place in one rename that is
// made durable, so the base holds its old trace or the merged one, never a mix. A failure is
// logged (kRewriteLogPrefix and the description) and then thrown on.
void zUpdateHeader(FileSystem& fs, const ErrorLog& log, File& fnUpdate, SacHeaderRecord& BaseHeader,
                   const SampleArray& BaseSamples);

// The hidden file beside path that the reference engine's rewrite goes through:
// "." + name + ".merging".
std::string rewriteTemporaryPath(const std::string& path);
