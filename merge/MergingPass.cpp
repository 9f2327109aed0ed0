#include "merge/MergingPass.h"

#include "merge/JoinSegments.h"
#include "merge/JundalZ.h"
#include "merge/Numbers.h"
#include "merge/SegmentOrdering.h"
#include "sac/sacHeader.h"

using sacHeader::BaseHeader;
using sacHeader::NextHeader;

std::int64_t startMilliseconds(const SacHeaderRecord& header, DateTime start) {
    return start * 1000 + header[sac::nzmsec];
}

std::int32_t gapSeconds(const SacHeaderRecord& base, DateTime baseStart, DateTime nextStart,
                        const std::string& basePath) {
    const std::int32_t duration = roundToInt32(
        static_cast<double>(base[sac::delta]) * base[sac::npts], "the duration of " + basePath);
    return checkedInt32(nextStart - (baseStart + duration), "the gap after " + basePath);
}

std::int32_t gapSamples(const SacHeaderRecord& base, DateTime baseStart,
                        const SacHeaderRecord& next, DateTime nextStart,
                        const std::string& basePath) {
    const double delta = shortestDecimal(base[sac::delta]);
    const double difference = static_cast<double>(startMilliseconds(next, nextStart) -
                                                  startMilliseconds(base, baseStart));
    return roundToInt32(
        difference / (1000.0 * delta) - base[sac::npts],
        "the gap samples after " + basePath + " (delta " + std::to_string(base[sac::delta]) + ")");
}

namespace {

void rescanFolder(MergeRun& run) {
    discoverSacFiles(run);
}

// One pass; true when it merged a pair.
bool runPass(MergeRun& run) {
    MergeControls& c = run.c;
    c.Form1.setMousePointer(MousePointer::Hourglass);
    c.Label1.setCaption("");
    const int last = c.List2.count() - 1;
    bool merged = false;
    for (int i = 0; i <= last; ++i) {
        c.Form1.processPendingEvents();
        if (i > c.List2.count() - 1) {
            c.Label1.setCaption("done");
            c.Label1.repaint();
            break;
        }
        const std::string basePath = c.List2.item(i);
        run.file11 = readHeader(run.services.fs, basePath, BaseHeader);
        const std::string baseTrace = traceIdentity(BaseHeader);
        run.traceOfPath[basePath] = baseTrace;
        bool haveBaseStart = false;
        DateTime baseStart = 0;
        for (int j = i + 1; j <= last; ++j) {
            const std::string nextPath = c.List2.item(j);
            if (nextPath.empty()) break;
            auto known = run.traceOfPath.find(nextPath);
            if (known != run.traceOfPath.end() && known->second != baseTrace) continue;
            run.file12 = readHeader(run.services.fs, nextPath, NextHeader);
            const std::string nextTrace = traceIdentity(NextHeader);
            run.traceOfPath[nextPath] = nextTrace;
            if (nextTrace == baseTrace) {
                if (!haveBaseStart) {
                    baseStart = SegmentStartTime(BaseHeader, basePath);
                    haveBaseStart = true;
                }
                const DateTime nextStart = SegmentStartTime(NextHeader, nextPath);
                const std::int32_t seconds = gapSeconds(BaseHeader, baseStart, nextStart, basePath);
                // A candidate that starts at or before the base, or lies inside it, would
                // only cut the base back: it is no successor.
                if (seconds < static_cast<double>(run.maxGap) &&
                    startMilliseconds(NextHeader, nextStart) >
                        startMilliseconds(BaseHeader, baseStart)) {
                    const std::int32_t samples =
                        gapSamples(BaseHeader, baseStart, NextHeader, nextStart, basePath);
                    if (static_cast<std::int64_t>(samples) + NextHeader[sac::npts] >= 0) {
                        joinSegments(run, samples, j, nextPath);
                        merged = true;
                        break;
                    }
                }
            }
            run.file12.close();
        }
        run.file11.close();
    }
    return merged;
}

}  // namespace

void runPassLoop(MergeRun& run) {
    while (run.c.List2.count() >= 2) {
        if (!runPass(run)) return;
        rescanFolder(run);
    }
}
