#pragma once
// The rewrite of the base file with the merged trace in BaseHeader and BaseSamples, with
// fresh depmin, depmax and depmen, and the array statistics it takes them from.

#include <cstdint>

#include "log/WriteErrorLog.h"
#include "os/FileTypes.h"
#include "sac/sacHeader.h"

// Largest and smallest of the samples N1 to n2 (counted from 1); 0 when the range reaches
// outside the array.
double MaxOfArray(const SampleArray& xArray, std::int32_t N1, std::int32_t n2);
double MinOfArray(const SampleArray& xArray, std::int32_t N1, std::int32_t n2);

// Mean and sample variance of the samples 1 to N. Sums are taken in double precision, so
// the mean of a long trace stays the true mean.
void MeanValueAndVarians(const SampleArray& Data, std::int32_t N, float& ave, float& varians);

// Stores fresh depmax, depmin and depmen of the samples in the header, as the statistics
// above compute them, in one pass.
void updateStatistics(SacHeaderRecord& header, const SampleArray& samples);

// The file that a replacement of path goes over: path itself, or the file a symbolic link
// at path leads to, so that the link stays a link.
std::string replacementTarget(FileSystem& fs, const std::string& path);

struct StageOptions {
    bool flush = true;             // else the caller flushes a whole batch later
    bool freshStatistics = false;  // compute depmin, depmax and depmen into the header first
};

// Writes header and samples to the hidden temporary file beside target, gives it the
// permissions, owner and group of the original (the target's status), flushes it as the
// options say, reads it back and compares.
// Returns the temporary file's path; it is removed again when any step fails, and the
// Failure is thrown on. Nothing of target changes.
std::string stageReplacement(FileSystem& fs, const std::string& target, const FileStatus& original,
                             SacHeaderRecord& header, const SampleArray& samples,
                             StageOptions options = {});

// Replaces target by the staged temporary file in one rename and makes the rename durable.
void commitReplacement(FileSystem& fs, const std::string& temporary, const std::string& target);

// Stores the fresh statistics in BaseHeader and writes header and samples over the base
// file, whose handle fnUpdate is open from the header read and stays open: staged beside
// the base, then put in its place in one rename, so the base holds its old trace or the
// merged one, never a mix. A failure is logged ("zUpdateHeader" and the description) and
// then thrown on, so the merge does not go on to delete the appended segment.
void zUpdateHeader(FileSystem& fs, const ErrorLog& log, File& fnUpdate, SacHeaderRecord& BaseHeader,
                   const SampleArray& BaseSamples);

// The hidden file beside path that a rewrite goes through: "." + name + ".merging".
std::string rewriteTemporaryPath(const std::string& path);

// The folder part of a path: "/a/b" gives "/a", "/a" gives "/", "b" gives "."; on Windows
// "C:\a" gives "C:\" (see folderOfPath).
std::string folderOf(const std::string& path);
