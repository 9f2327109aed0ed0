#include "bench/PeakResidentSet.h"

#include <malloc.h>
#include <sys/resource.h>

#include <fstream>
#include <string>

namespace {

// A "Name:   1234 kB" line of /proc/self/status, in bytes; 0 when absent.
std::uint64_t statusField(const std::string& name) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.compare(0, name.size() + 1, name + ":") == 0)
            return std::stoull(line.substr(name.size() + 1)) * 1024;
    }
    return 0;
}

std::uint64_t maxrssBytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;
}

}  // namespace

void PeakResidentSet::start() {
    malloc_trim(0);
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    resetWorked_ = static_cast<bool>(clear);
    baseline_ = statusField("VmRSS");
    maxrssAtStart_ = maxrssBytes();
    // The reset is taken as working only if the peak now stands at the resident set.
    if (resetWorked_ && statusField("VmHWM") > baseline_ + (1 << 20)) resetWorked_ = false;
}

std::uint64_t PeakResidentSet::peakBytes() const {
    if (resetWorked_) return statusField("VmHWM");
    const std::uint64_t now = maxrssBytes();
    return baseline_ + (now > maxrssAtStart_ ? now - maxrssAtStart_ : 0);
}

const char* PeakResidentSet::method() const {
    return resetWorked_ ? "VmHWM after reset" : "ru_maxrss growth";
}
