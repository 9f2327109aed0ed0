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

// Leaves the folder as a correct merge run leaves it, apart from the statistics of the
// joined headers (depmin, depmax, depmen), which it does not compute. Returns how many
// flushes of the whole file system it made (beside the file system it is given, which has no
// such call). Throws a Failure when a call fails.
std::uint64_t runFloor(FileSystem& fs, const Workload& workload, const std::string& folder);
