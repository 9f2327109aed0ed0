#include "merge/MergingPass.h"

#include <optional>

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

void rescanFolder(MergeRun& run) { discoverSacFiles(run); }

// The header of a file of the folder as last read or written by this run; read now when
// the run has not seen the file yet.
const SacHeaderRecord& knownHeader(MergeRun& run, const std::string& path) {
    auto known = run.headerOfPath.find(path);
    if (known != run.headerOfPath.end()) return known->second;
    SacHeaderRecord header;
    File file = readHeader(run.services.fs, path, header);
    file.close();
    return run.headerOfPath[path] = header;
}

// The gap samples when next is the successor of base: it starts less than the maximum gap
// after base ends, and after base starts, and joining it leaves the trace no shorter.
// Start times are normalised in the headers passed in.
std::optional<std::int32_t> successorGap(const MergeRun& run, SacHeaderRecord& base,
                                         const std::string& basePath, SacHeaderRecord& next,
                                         const std::string& nextPath) {
    const DateTime baseStart = SegmentStartTime(base, basePath);
    const DateTime nextStart = SegmentStartTime(next, nextPath);
    const std::int32_t seconds = gapSeconds(base, baseStart, nextStart, basePath);
    if (!(seconds < static_cast<double>(run.maxGap))) return std::nullopt;
    // A candidate that starts at or before the base, or lies inside it, would only cut the
    // base back: it is no successor.
    if (startMilliseconds(next, nextStart) <= startMilliseconds(base, baseStart))
        return std::nullopt;
    const std::int32_t samples = gapSamples(base, baseStart, next, nextStart, basePath);
    if (static_cast<std::int64_t>(samples) + next[sac::npts] < 0) return std::nullopt;
    return samples;
}

// Looks for the successor of the base at index i among the entries up to last and joins
// it; true when it did. The search decides on the headers this run has read before; the
// pair it picks is read again from disk, and joined only if the fresh headers agree.
bool joinSuccessor(MergeRun& run, int i, int last) {
    MergeControls& c = run.c;
    const std::string basePath = c.List2.item(i);
    SacHeaderRecord base = knownHeader(run, basePath);
    for (int j = i + 1; j <= last; ++j) {
        const std::string nextPath = c.List2.item(j);
        if (nextPath.empty()) break;
        const SacHeaderRecord& known = knownHeader(run, nextPath);
        if (!sameTrace(known, base)) continue;
        SacHeaderRecord next = known;
        if (!successorGap(run, base, basePath, next, nextPath)) continue;

        run.file11 = readHeader(run.services.fs, basePath, BaseHeader);
        run.file12 = readHeader(run.services.fs, nextPath, NextHeader);
        run.headerOfPath[basePath] = BaseHeader;
        run.headerOfPath[nextPath] = NextHeader;
        if (sameTrace(BaseHeader, NextHeader)) {
            if (auto samples = successorGap(run, BaseHeader, basePath, NextHeader, nextPath)) {
                joinSegments(run, *samples, j, nextPath);
                run.file11.close();
                return true;
            }
        }
        run.file12.close();
        run.file11.close();
        base = BaseHeader;
    }
    return false;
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
        merged |= joinSuccessor(run, i, last);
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
