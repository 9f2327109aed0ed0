#pragma once
// The least work any correct run over a workload's folder must do, done as plainly as
// possible, to set the merge run's time against: list the folder; where segments join, read
// every input byte once and write every output byte once, flush each output to the disk once
// and the folder once at the end (a run that deletes its inputs must survive a power cut);
// where nothing joins, read each header once. It knows from the workload which segments
// make each trace, so it spends nothing on finding out.

#include <string>

#include "bench/Workloads.h"
#include "os/FileSystem.h"

// Leaves the folder as a correct merge run leaves it, apart from the statistics of the
// joined headers (depmin, depmax, depmen), which it does not compute. Throws a Failure when
// a call fails.
void runFloor(FileSystem& fs, const Workload& workload, const std::string& folder);
