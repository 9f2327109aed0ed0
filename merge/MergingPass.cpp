#include "merge/MergingPass.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <optional>
#include <unordered_map>

#include "merge/Discovery.h"
#include "merge/JoinPlanning.h"
#include "merge/MergeArithmetic.h"
#include "merge/Numbers.h"
#include "merge/PlanExecution.h"
#include "os/Failure.h"

namespace {

// Counts the entries still in List2 before a pass-start position, so that an entry's
// place in the shortened list is found without walking it.
class AliveCount {
  public:
    explicit AliveCount(std::size_t n) : tree_(n + 1, 0) {
        for (std::size_t k = 0; k < n; ++k) add(k, 1);
    }
    void remove(std::size_t position) { add(position, -1); }
    int before(std::size_t position) const {
        int sum = 0;
        for (std::size_t k = position; k > 0; k -= k & (~k + 1)) sum += tree_[k];
        return sum;
    }

  private:
    void add(std::size_t position, int delta) {
        for (std::size_t k = position + 1; k < tree_.size(); k += k & (~k + 1)) tree_[k] += delta;
    }
    std::vector<int> tree_;
};

// The entries of one trace in a pass, by start second, for the candidate search. The
// candidate search looks at these alone: a file of another trace is passed over. The start
// seconds are those the ordering step stored with the files.
struct TraceEntries {
    std::vector<int> bySecond;   // pass-start positions by start second, then position
    std::vector<int> positions;  // ascending
    std::vector<int> nextAlive;  // skip list over `positions`
    DateTime earliest = 0, latest = 0;
    std::int32_t largestMsec = INT32_MIN;

    // The first index of `positions` at or after k whose entry is still in List2.
    int firstAlive(int k) {
        int root = k;
        while (nextAlive[static_cast<std::size_t>(root)] != root)
            root = nextAlive[static_cast<std::size_t>(root)];
        while (nextAlive[static_cast<std::size_t>(k)] != root) {
            const int next = nextAlive[static_cast<std::size_t>(k)];
            nextAlive[static_cast<std::size_t>(k)] = root;
            k = next;
        }
        return root;
    }
    void markGone(int position) {
        auto at = std::lower_bound(positions.begin(), positions.end(), position);
        const auto k = static_cast<std::size_t>(at - positions.begin());
        nextAlive[k] = static_cast<int>(k + 1);
    }
};

class Pass {
  public:
    explicit Pass(MergeRun& run) : run_(run), alive_(run.listedFiles.size()) {
        inList_.assign(run.listedFiles.size(), 1);
        // Each entry's trace first, then each trace's entries in arrays of their exact size.
        trace_.resize(run.listedFiles.size());
        std::unordered_map<std::string, std::uint32_t> traceOf;
        std::vector<std::size_t> counts;
        for (std::size_t p = 0; p < run.listedFiles.size(); ++p) {
            // A file of no trace with any other has a trace of its own.
            const std::string identity = traceIdentity(fileAt(static_cast<int>(p)).header);
            std::uint32_t trace = std::uint32_t(counts.size());
            if (!identity.empty()) trace = traceOf.emplace(identity, trace).first->second;
            if (trace == counts.size()) counts.push_back(0);
            trace_[p] = trace;
            ++counts[trace];
        }
        traces_.resize(counts.size());
        for (std::size_t t = 0; t < counts.size(); ++t) {
            traces_[t].bySecond.reserve(counts[t]);
            traces_[t].positions.reserve(counts[t]);
        }
        for (std::size_t p = 0; p < run.listedFiles.size(); ++p) {
            const KnownFile& file = fileAt(static_cast<int>(p));
            const DateTime start = file.start;
            TraceEntries& entries = traces_[trace_[p]];
            entries.bySecond.push_back(static_cast<int>(p));
            entries.positions.push_back(static_cast<int>(p));
            if (entries.positions.size() == 1) entries.earliest = entries.latest = start;
            entries.earliest = std::min(entries.earliest, start);
            entries.latest = std::max(entries.latest, start);
            entries.largestMsec = std::max(entries.largestMsec, file.header[sac::nzmsec]);
        }
        for (TraceEntries& entries : traces_) {
            std::sort(entries.bySecond.begin(), entries.bySecond.end(), [&](int a, int b) {
                return std::pair(startOf(a), a) < std::pair(startOf(b), b);
            });
            entries.nextAlive.resize(entries.positions.size() + 1);
            for (std::size_t k = 0; k < entries.nextAlive.size(); ++k)
                entries.nextAlive[k] = static_cast<int>(k);
        }
    }

    // One pass; true when it planned a join.
    bool run() {
        MergeControls& c = run_.controls;
        c.Form1.setMousePointer(MousePointer::Hourglass);
        c.Label1.setCaption("");
        const int last = c.List2.count() - 1;
        bool merged = false;
        int base = -1;
        for (int i = 0; i <= last; ++i) {
            c.Form1.processPendingEvents();
            if (c.Form1.stopRequested()) throw RunStopped{};
            if (i > c.List2.count() - 1) {
                c.Label1.setCaption("done");
                c.Label1.repaint();
                break;
            }
            // Joins only ever take entries after the base, so the next base is the next
            // entry still listed.
            do ++base;
            while (!inList_[static_cast<std::size_t>(base)]);
            merged |= joinSuccessor(base);
        }
        return merged;
    }

  private:
    KnownFile& fileAt(int position) {
        return run_
            .files[static_cast<std::size_t>(run_.listedFiles[static_cast<std::size_t>(position)])];
    }
    DateTime startOf(int position) { return fileAt(position).start; }

    // The positions after the base, in list order, that may hold its successor; every
    // other entry fails the gap or the start test without any failure of its own.
    std::vector<int> candidates(int base, DateTime baseStart, std::int32_t duration,
                                std::int32_t baseMsec) {
        TraceEntries& entries = traces_[trace_[static_cast<std::size_t>(base)]];
        std::vector<int> found;
        const DateTime baseEnd = baseStart + duration;
        const bool gapsFit =
            entries.earliest - baseEnd >= INT32_MIN && entries.latest - baseEnd <= INT32_MAX;
        if (!gapsFit) {
            // Some gap would not fit 32 bits: every entry is tried, so that the overflow
            // is met where the pass meets it.
            for (int position : entries.positions)
                if (position > base && inList_[static_cast<std::size_t>(position)])
                    found.push_back(position);
            return found;
        }
        // A successor starts after the base (its milliseconds included) and less than the
        // maximum gap after the base's end.
        const double reach = std::min(std::ceil(static_cast<double>(run_.maxGap)), 4e9);
        const DateTime below = baseEnd + static_cast<DateTime>(reach) + 1;
        const std::int64_t msecSlack = std::int64_t(baseMsec) - entries.largestMsec;
        const DateTime from =
            baseStart + (msecSlack >= 0 ? msecSlack / 1000 : -((-msecSlack + 999) / 1000)) - 1;
        auto at = std::lower_bound(entries.bySecond.begin(), entries.bySecond.end(), from,
                                   [&](int position, DateTime t) { return startOf(position) < t; });
        for (; at != entries.bySecond.end() && startOf(*at) < below; ++at)
            if (*at > base && inList_[static_cast<std::size_t>(*at)]) found.push_back(*at);
        std::sort(found.begin(), found.end());
        return found;
    }

    bool joinSuccessor(int base) {
        TraceEntries& entries = traces_[trace_[static_cast<std::size_t>(base)]];
        const auto after =
            std::upper_bound(entries.positions.begin(), entries.positions.end(), base) -
            entries.positions.begin();
        if (entries.firstAlive(static_cast<int>(after)) ==
            static_cast<int>(entries.positions.size()))
            return false;  // no later entry of the same trace
        KnownFile& baseFile = fileAt(base);
        const std::string basePath = baseFile.path();
        const std::int32_t duration = baseDuration(baseFile.header.record(), basePath);
        for (int position :
             candidates(base, baseFile.start, duration, baseFile.header[sac::nzmsec])) {
            KnownFile& next = fileAt(position);
            if (!ownersKeepApart(baseFile.status, next.status).empty()) continue;
            SacHeaderRecord baseHeader = baseFile.header.record(),
                            nextHeader = next.header.record();
            if (auto gap =
                    successorGap(run_.maxGap, baseHeader, basePath, nextHeader, next.path())) {
                const int into = run_.listedFiles[static_cast<std::size_t>(base)];
                const int absorbed = run_.listedFiles[static_cast<std::size_t>(position)];
                while (planJoin(run_, into, absorbed, *gap) == JoinPlanned::CarryOutFirst)
                    carryOutPending(run_);
                run_.controls.List2.removeItem(alive_.before(static_cast<std::size_t>(position)));
                alive_.remove(static_cast<std::size_t>(position));
                inList_[static_cast<std::size_t>(position)] = 0;
                entries.markGone(position);
                return true;
            }
        }
        return false;
    }

    MergeRun& run_;
    AliveCount alive_;
    std::vector<char> inList_;
    std::vector<std::uint32_t> trace_;  // each entry's, in traces_
    std::vector<TraceEntries> traces_;
};

}  // namespace

std::string ownersKeepApart(const FileStatus& base, const FileStatus& candidate) {
    if (base.hasOwner != candidate.hasOwner)
        return "the owner of only one of it and the file before it is known";
    if (!base.hasOwner) return "";
    if (base.owner != candidate.owner) return "it has another owner";
    if (base.group != candidate.group) return "it has another group";
    if ((base.permissions & 0444 & ~candidate.permissions) != 0)
        return "the file before it may be read by users who may not read it";
    // Any other list might let someone read the base who may not read the candidate; files
    // made in one folder mostly have the list they inherit from it.
    if (base.accessList != candidate.accessList)
        return "it has another access list than the file before it";
    return "";
}

void carryOutPending(MergeRun& run) {
    std::optional<Failure> meanLevel;
    for (;;) {
        try {
            carryOutPlan(run);
            break;
        } catch (const MeanLevelFailure& mean) {
            // The joins planned before it are pending again: they are carried out first.
            meanLevel = mean.failure;
        }
    }
    if (meanLevel) throw *meanLevel;
}

void runPassLoop(MergeRun& run) {
    while (run.controls.List2.count() >= 2) {
        ++run.pass;
        bool merged;
        try {
            merged = Pass(run).run();
        } catch (const Failure&) {
            // What the passes planned before the failure is carried out, and the failure
            // goes on.
            carryOutPending(run);
            throw;
        }
        if (!merged) return;
        rescanSacFiles(run);
    }
}
