#pragma once
// depmin, depmax and depmen of a trace, taken over its samples in order as they come, a
// stretch at a time: the largest and the smallest as MaxOfArray and MinOfArray find them
// (each sample compared with the best so far, from the first), and the mean as
// MeanValueAndVarians takes it (a sum in double precision, in order, over the count). The
// stretches together give exactly the statistics of the whole trace, and the header gets
// them as those routines hand them on, through a double: a signalling NaN as the first
// sample lands in depmin and depmax made quiet.

#include <cstddef>
#include <cstdint>

#include "sac/SacHeaderRecord.h"

class TraceStatistics {
  public:
    void add(const float* samples, std::size_t count);
    // Stores depmax, depmin and depmen in the header; with no sample added, nothing.
    void store(SacHeaderRecord& header) const;

  private:
    float largest_ = 0, smallest_ = 0;
    double sum_ = 0;
    std::uint64_t count_ = 0;
};
