#pragma once
// Finding the SAC files of a folder: each file of File1 is opened once, its header read in
// one read, and recognised from that copy. The run orders, plans and checks on what this
// read; the window's listing shows the same verdicts.

#include <string>

#include "merge/MergePlan.h"
#include "merge/MergeRun.h"

class Clock;
class FileSystem;

enum class ProbeAccess {
    Reading,                  // a listing and a dry run only read
    ReadingAndWritingIfAble,  // a run: the ordering step needs files it can write
};

// Reads what is needed of one file in one open and recognises it from that header: true for
// a SAC file. A file that cannot be opened at all, read, queried or closed is no SAC file, and the
// failure is logged ("ztestSACorNot " and the description). With ReadingAndWritingIfAble a
// file that will not open for writing is opened for reading, and why is kept.
bool recognizeFile(FileSystem& fs, const Clock& clock, const ErrorLog& log, const std::string& path,
                   ProbeAccess access);

// Fills List2 with the SAC files of the run's current folder, in File1's order, and shows
// the count in Label1 after each one.
void discoverSacFiles(MergeRun& run);

// Lists the folder again as discovery would, from what the run knows: the files the plan
// absorbed are gone, every other verdict stands. A file whose recognition failed is tried
// again, so its failure is logged again.
void rescanSacFiles(MergeRun& run);

// "Total  12 SAC files detected."
std::string countMessage(int count);

// The description of a header read that found fewer than 632 bytes.
std::string shortHeaderDescription(const std::string& path, std::size_t bytes);
