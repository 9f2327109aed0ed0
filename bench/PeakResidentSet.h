#pragma once
// The peak of the process's resident set over a stretch of work. Linux keeps the peak
// (VmHWM) and lets a process reset it to the current resident set through
// /proc/self/clear_refs, so the peak of each run is seen, not only the lifetime peak that
// getrusage's ru_maxrss gives. Where the reset is refused, the ru_maxrss growth is used
// instead, which shows only what lies above every earlier peak.

#include <cstdint>

class PeakResidentSet {
  public:
    // Marks the start: frees what the allocator holds unused, resets the peak and takes
    // the resident set as the baseline.
    void start();
    // The highest resident set since start(), and the baseline, in bytes.
    std::uint64_t peakBytes() const;
    std::uint64_t baselineBytes() const { return baseline_; }
    // How the peak was measured: "VmHWM after reset" or "ru_maxrss growth".
    const char* method() const;

  private:
    bool resetWorked_ = false;
    std::uint64_t baseline_ = 0;
    std::uint64_t maxrssAtStart_ = 0;
};
