#pragma once
// The least work any correct run over a workload's folder must do, done as plainly as
// possible, to set the merge run's time against: list the folder; where segments join, read
// every input byte once, write every output byte once and make the outputs durable with one
// flush, before any input goes; then put each output in its trace's place and delete the
// other inputs. Where nothing joins, read each header once. It knows from the workload which
// segments make each trace, so it spends nothing on finding out.

#include <cstdint>
#include <string>

#include "bench/Workloads.h"
#include "os/FileSystem.h"

struct FloorFigures {
    // Flushes of the whole file system, made beside the file system the floor is given,
    // which has no such call.
    std::uint64_t fileSystemFlushes = 0;
    // The wall time of putting the outputs in place and deleting the other inputs: on a disk
    // that is told of every freed block (mounted with discard) the deletes can take most of
    // a run.
    double deletingSeconds = 0;
};

// Leaves the folder as a correct merge run leaves it, apart from the statistics of the
// joined headers (depmin, depmax, depmen), which it does not compute. Throws a Failure when
// a call fails.
FloorFigures runFloor(FileSystem& fs, const Workload& workload, const std::string& folder);
