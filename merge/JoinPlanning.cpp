#include "merge/JoinPlanning.h"

#include "merge/MergeArithmetic.h"
#include "merge/Numbers.h"
#include "os/Failure.h"

namespace {

std::string meanLevelWhat(const KnownFile& base, const KnownFile& next) {
    return "the mean fill level of " + base.path() + " and " + next.path();
}

// The checks the sample read makes, on the header and length discovery found.
void checkSamplesOf(const KnownFile& file) {
    const std::int32_t n = file.header[sac::npts];
    // A trace the plan joined will hold exactly its samples.
    checkSampleBlock(n, file.joinedInPlan ? traceBytes(n) : file.status.size,
                     [&] { return file.path(); });
}

}  // namespace

JoinPlanned planJoin(MergeRun& run, int into, int absorbed, std::int32_t gapSamples) {
    KnownFile& base = run.files[static_cast<std::size_t>(into)];
    KnownFile& next = run.files[static_cast<std::size_t>(absorbed)];
    checkSamplesOf(next);
    const std::int32_t baseCount = base.header[sac::npts];
    const std::int32_t kept = checkedInt32(std::int64_t(baseCount) + gapSamples,
                                           "the samples of " + base.path() + " before the join");
    if (kept < 1)
        throw Failure("cannot join " + next.path() + " to " + base.path() + ": the overlap of " +
                      std::to_string(-std::int64_t(gapSamples)) +
                      " samples reaches back to the first sample of " + base.path());
    const std::int32_t total = checkedInt32(std::int64_t(kept) + next.header[sac::npts],
                                            "the samples of " + base.path() + " after the join");
    checkSamplesOf(base);

    PlannedJoin join;
    join.into = into;
    join.absorbed = absorbed;
    join.pass = run.pass;
    join.gapSamples = gapSamples;
    join.nptsBefore = baseCount;
    join.nptsAfter = total;
    // Both headers hold their traces' means already: the level is known now.
    const bool meansKnown = !base.joinedInPlan && !next.joinedInPlan;
    if (run.controls.ChkFillVal.value() == 1) {
        join.meanLevel = true;
        if (meansKnown)
            join.fillValue = finiteFloat(
                (double(next.header[sac::depmen]) + double(base.header[sac::depmen])) / 2,
                meanLevelWhat(base, next));
        else
            join.rule = FillRule::MeanLevel;
    } else {
        if (run.fillValuePending) {
            // The fill value is the level the pending plan computes; a dry run cannot tell it.
            if (!run.options.dryRun) return JoinPlanned::CarryOutFirst;
            join.rule = FillRule::EarlierMeanLevel;
        }
        join.fillValue = run.fillValue;
    }
    const double e =
        double(base.header[sac::b]) + (double(total) - 1) * double(base.header[sac::delta]);
    try {
        join.eAfter = finiteFloat(e, "the end time e of the joined " + base.path());
    } catch (const Failure&) {
        // The mean level is computed before e: its own failure comes first.
        if (join.rule == FillRule::MeanLevel && !run.options.dryRun)
            return JoinPlanned::CarryOutFirst;
        throw;
    }
    if (join.rule == FillRule::MeanLevel) {
        run.fillValuePending = true;
    } else if (join.meanLevel) {
        run.fillValue = join.fillValue;
        run.fillValuePending = false;
    }
    run.pending.joins.push_back(join);
    base.header[sac::npts] = total;
    base.joinedInPlan = true;
    next.absorbed = true;
    return JoinPlanned::Planned;
}
