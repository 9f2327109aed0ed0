/*
 * Turns two open segments into one longer base file. Sample counts, fill level and end time are
 * worked out first, so a value out of range throws before the base is rewritten. The arrays and
 * header in memory change next, then the file, and the candidate goes last, when the rewritten
 * base has passed its comparison.
 */
#include "merge/JoinSegments.h"

#include <cmath>

#include "merge/Numbers.h"
#include "os/Failure.h"
#include "sac/TraceFile.h"
#include "sac/sacHeader.h"
#include "sac/zUpdateHeader.h"

using namespace sacHeader;

namespace {

float finiteFloat(double value, const std::string& what) {
    const float narrowed = static_cast<float>(value);
    if (!std::isfinite(narrowed))
        throw Failure("cannot compute " + what + ": the result is not a finite number");
    return narrowed;
}

}  // namespace

void joinSegments(MergeRun& run, std::int32_t gapSamples, int candidateIndex,
                  const std::string& candidatePath) {
    const std::string basePath = run.file11.path();
    checkSampleBlock(run.file12, NextHeader);

    const std::int32_t baseCount = BaseHeader[sac::npts];
    // Summed in 64 bits so that the range check sees the true value. With 1000 base samples, a gap
    // of 20 keeps 1020 and an overlap of 20 keeps 980; an overlap of 1000 keeps 0 and is refused.
    const std::int32_t kept = checkedInt32(std::int64_t(baseCount) + gapSamples,
                                           "the samples of " + basePath + " before the join");
    if (kept < 1)
        throw Failure("cannot join " + candidatePath + " to " + basePath + ": the overlap of " +
                      std::to_string(-std::int64_t(gapSamples)) +
                      " samples reaches back to the first sample of " + basePath);
    const std::int32_t total = checkedInt32(std::int64_t(kept) + NextHeader[sac::npts],
                                            "the samples of " + basePath + " after the join");
    readSamples(run.file11, BaseHeader, BaseSamples, static_cast<std::size_t>(total));
    readSamples(run.file12, NextHeader, NextSamples);

    float fill = run.fillValue;
    if (run.c.ChkFillVal.value() == 1) {
        fill = finiteFloat((double(NextHeader[sac::depmen]) + double(BaseHeader[sac::depmen])) / 2,
                           "the mean fill level of " + basePath + " and " + candidatePath);
        // Stays in the run, so a later join made with the box cleared fills with this mean.
        run.fillValue = fill;
    }
    // The first sample lies at b, so the last is total - 1 intervals on: 1520 samples at 0.01 s
    // from b = 0 end at 15.19.
    const float e = finiteFloat(
        double(BaseHeader[sac::b]) + (double(total) - 1) * double(BaseHeader[sac::delta]),
        "the end time e of the joined " + basePath);

    BaseSamples.resize(static_cast<std::size_t>(kept), fill);  // cut back, or filled
    BaseSamples.insert(BaseSamples.end(), NextSamples.begin(), NextSamples.end());
    BaseHeader[sac::npts] = total;
    BaseHeader[sac::e] = e;

    zUpdateHeader(run.services.fs, run.services.log, run.file11);
    verifyTrace(run.services.fs, basePath, BaseHeader, BaseSamples);
    // Later lookups by path must find the joined npts and e, not those read before the join.
    run.headerOfPath[basePath] = BaseHeader;

    run.file12.close();
    run.c.List2.removeItem(candidateIndex);
    run.headerOfPath.erase(candidatePath);
    // If this delete fails, the joined base already stands and the candidate is already off List2,
    // though its file remains.
    if (IoResult r = run.services.fs.remove(candidatePath); !r.ok())
        failWith("delete", candidatePath, r.error);
    // A run killed while it rewrote this file as a base may have left its hidden temporary
    // file; it goes with the file. Whether there was one does not matter.
    run.services.fs.remove(rewriteTemporaryPath(candidatePath));
}
