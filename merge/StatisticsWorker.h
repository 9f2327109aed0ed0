#pragma once
// The statistics of long output traces, taken on one thread for the whole run: a stretch at
// a time as the samples land in the output, while the run reads the next stretch. A short
// trace is not worth the hand-over; its statistics are taken where it is assembled.

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>

#include "sac/TraceStatistics.h"

class StatisticsWorker {
  public:
    StatisticsWorker();
    ~StatisticsWorker();
    StatisticsWorker(const StatisticsWorker&) = delete;
    StatisticsWorker& operator=(const StatisticsWorker&) = delete;

    // A trace whose samples land in order from `samples` on. Waits until the last trace's
    // samples are all taken.
    void start(const float* samples);
    // The first `count` samples have landed.
    void landed(std::size_t count);
    // Waits until every sample that landed is taken; the trace's statistics. It must be
    // called before the samples go, also when the trace is given up.
    TraceStatistics finish();

  private:
    void work();

    std::mutex mutex_;
    std::condition_variable changed_;
    const float* samples_ = nullptr;
    std::size_t landed_ = 0, taken_ = 0;
    bool stopping_ = false;
    TraceStatistics statistics_;  // taken by the worker while taken_ < landed_
    std::thread thread_;          // last: it starts once the rest is ready
};
