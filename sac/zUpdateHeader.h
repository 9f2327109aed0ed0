#pragma once
// The rewrite of the base file with the merged trace in BaseHeader and BaseSamples, with
// fresh depmin, depmax and depmen, and the array statistics it takes them from.

#include <cstdint>

#include "log/WriteErrorLog.h"
#include "os/File.h"
#include "os/Folder.h"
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

struct StageOptions {
    bool flush = true;             // else the caller flushes a whole batch later
    bool freshStatistics = false;  // compute depmin, depmax and depmen into the header first
};

// A merged trace written beside the file it is to replace.
struct StagedTrace {
    std::string name;  // its name in the folder
    std::uint64_t size = 0;
    std::uint64_t checksum = 0;  // of its bytes (os/Checksum.h)
    FileStatus status;           // what the file is, owner and permissions given
};

// The hidden name a merged trace for the folder's file `name` is staged under: "." + name +
// "." + 16 random hexadecimal digits + ".merging", which another user cannot guess; a name
// too long to carry whole keeps its start and a hash of the whole.
std::string stagedName(const std::string& name);
// Whether staged is a name stagedName gives for name.
bool isStagedNameOf(const std::string& staged, const std::string& name);
// Whether a name is one a staged trace may have: hidden, ending in ".merging".
bool isStagedName(const std::string& name);

// Writes header and samples to a new file under a staged name beside `name` in the folder,
// created there, never through a link and never over a name in use, readable by nobody
// else until it has the permissions, owner and group of the original (the status of
// `name`); flushes it as the options say, reads it back, compares and sums it. The file is
// removed again when any step fails, and the Failure is thrown on. Nothing of `name`
// changes.
StagedTrace stageReplacement(const Folder& folder, const std::string& name,
                             const FileStatus& original, SacHeaderRecord& header,
                             const SampleArray& samples, StageOptions options = {});

// Replaces `name` by the staged trace in one rename and makes the rename durable.
void commitReplacement(const Folder& folder, const std::string& staged, const std::string& name);

// Stores the fresh statistics in BaseHeader and writes header and samples over the base
// file, whose handle fnUpdate is open from the header read and stays open: staged beside
// the base in its folder, then put in its place in one rename, so the base holds its old
// trace or the merged one, never a mix. A failure is logged ("zUpdateHeader" and the description)
// and then thrown on, so the merge does not go on to delete the appended segment.
void zUpdateHeader(FileSystem& fs, const ErrorLog& log, File& fnUpdate, SacHeaderRecord& BaseHeader,
                   const SampleArray& BaseSamples);

// The hidden file beside path that the pair-by-pair rewrite of the reference engine goes
// through: "." + name + ".merging".
std::string rewriteTemporaryPath(const std::string& path);

// The folder part of a path: "/a/b" gives "/a", "/a" gives "/", "b" gives "."; on Windows
// "C:\a" gives "C:\" (see folderOfPath).
std::string folderOf(const std::string& path);
