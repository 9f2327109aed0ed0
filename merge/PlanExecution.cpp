#include "merge/PlanExecution.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <map>

#include "merge/FolderCommit.h"
#include "merge/FreedMemory.h"
#include "merge/MergeArithmetic.h"
#include "merge/Numbers.h"
#include "merge/StatisticsWorker.h"
#include "os/Failure.h"
#include "os/File.h"
#include "os/FileSystem.h"
#include "sac/TraceStatistics.h"
#include "sac/zUpdateHeader.h"

namespace {

// A batch is committed once its staged traces hold this much, so that a folder larger than
// the free disk space can still be merged, or once it removes this many files, so that its
// journal and its list of files to remove stay small in a folder of very many segments.
constexpr std::uint64_t kBatchBytes = 512u << 20;
constexpr std::size_t kBatchRemovals = 8192;
constexpr std::uint64_t kLongTrace = 4u << 20;
// From this many samples on, a trace's statistics are taken apart from its reading.
constexpr std::size_t kStatisticsApart = 1u << 20;

std::string meanLevelWhat(const KnownFile& base, const KnownFile& next) {
    return "the mean fill level of " + base.path() + " and " + next.path();
}

// The checks the sample read makes, on the header and length discovery found.
void checkSampleBlock(const KnownFile& file) {
    const std::int32_t n = file.header[sac::npts];
    if (n < 1)
        throw Failure("cannot read the samples of " + file.path() + ": npts is " +
                      std::to_string(n) + ", expected at least 1");
    const std::uint64_t needed = sac::kHeaderBytes + 4 * std::uint64_t(n);
    // A trace the plan joined will hold exactly its samples.
    const std::uint64_t size = file.joinedInPlan ? needed : file.status.size;
    if (size < needed)
        throw Failure("cannot read the samples of " + file.path() + ": npts is " +
                      std::to_string(n) + ", which needs " + std::to_string(needed) +
                      " bytes, but the file holds " + std::to_string(size));
}

// One stretch of an output trace: samples of a segment, or fill.
struct Piece {
    int source;  // the segment's node, or -1 for fill
    std::int64_t first, count;
    float fill;
};

// A trace as the joins make it: pieces of segments, read whole once.
struct Node {
    SampleArray samples;
    std::vector<Piece> pieces;
    std::int64_t length = 0;
    float depmen = 0;
    bool depmenCurrent = true;
};

double sequentialSum(const std::vector<Piece>& pieces, const std::map<int, Node>& nodes) {
    double sum = 0;
    for (const Piece& piece : pieces) {
        if (piece.source < 0) {
            for (std::int64_t k = 0; k < piece.count; ++k) sum += piece.fill;
        } else {
            const float* x = nodes.at(piece.source).samples.data() + piece.first;
            for (std::int64_t k = 0; k < piece.count; ++k) sum += x[k];
        }
    }
    return sum;
}

float currentMean(Node& node, const std::map<int, Node>& nodes) {
    if (!node.depmenCurrent) {
        node.depmen = static_cast<float>(sequentialSum(node.pieces, nodes) /
                                         static_cast<double>(node.length));
        node.depmenCurrent = true;
    }
    return node.depmen;
}

void keepFirst(std::vector<Piece>& pieces, std::int64_t kept) {
    std::int64_t total = 0;
    for (std::size_t k = 0; k < pieces.size(); ++k) {
        if (total + pieces[k].count >= kept) {
            pieces[k].count = kept - total;
            pieces.resize(pieces[k].count > 0 ? k + 1 : k);
            return;
        }
        total += pieces[k].count;
    }
}

// Opens a segment through the folder's handle and checks that it is the file the plan was
// made on: the same file (its identity, owner, group and names), with the same length and
// header; its header is handed back.
File openSegment(const Folder& folder, const KnownFile& known, FileStatus& status,
                 HeaderBytes& header) {
    File file = folder.openForReading(std::string(known.name()), &status);
    const FileStatus& planned = known.status;
    if (!sameFile(status, planned) || status.owner != planned.owner ||
        status.group != planned.group || status.names != planned.names)
        throw Failure("cannot merge " + known.path() +
                      ": it is not the file the merge was planned on; another has taken its "
                      "place");
    const std::string path = known.path();
    file.readExactly(0, header.data(), header.size(), "the SAC header");
    if (status.size != known.status.size || headerDigest(header) != known.headerDigest)
        throw Failure("cannot merge " + path +
                      ": the file changed while the merge was being planned");
    return file;
}

// Reads count samples from the segment's first into out.
void readSamplesInto(File& file, std::int64_t count, float* out) {
    file.readExactly(sac::kHeaderBytes, out, 4 * static_cast<std::size_t>(count), "the samples");
    if constexpr (std::endian::native != std::endian::little) {
        for (std::int64_t k = 0; k < count; ++k) {
            unsigned char raw[4];
            std::memcpy(raw, &out[k], 4);
            out[k] = decodeFloat(raw);
        }
    }
}

// A mean level that is not a finite number, met only while the plan is carried out.
struct MeanLevelFailure {
    const PlannedJoin* join;
    Failure failure;
};

struct Staged {
    int root;
    Replacement replacement;
    SacHeaderRecord header;
    int segments = 0;
    std::uint64_t bytesRead = 0;
};

// Assembles one output trace from its segments by the plan's joins, in the order they were
// planned, and stages it beside its base. The joins are replayed on pieces of segments;
// the samples are read only where a mean level needs them, else straight into their
// places in the output.
Staged stageTrace(MergeRun& run, int root, const std::vector<const PlannedJoin*>& joins,
                  std::map<const PlannedJoin*, float>& meanLevels) {
    const Folder& folder = run.folder;
    std::map<int, Node> nodes;
    FileStatus rootStatus;
    HeaderBytes rootHeader{}, header;
    Staged staged;
    staged.root = root;
    bool meansNeeded = false;
    for (const PlannedJoin* join : joins) meansNeeded |= join->rule == FillRule::MeanLevel;
    auto known = [&](int file) -> const KnownFile& {
        return run.files[static_cast<std::size_t>(file)];
    };
    auto add = [&](int file) {
        if (nodes.count(file)) return;
        Node& node = nodes[file];
        node.length = known(file).nptsAsRead;
        node.pieces = {{file, 0, node.length, 0}};
        // The plan changes no file's depmen: it is the one read.
        node.depmen = known(file).header[sac::depmen];
        if (meansNeeded) {
            FileStatus status;
            File segment = openSegment(folder, known(file), status, header);
            node.samples.resize(static_cast<std::size_t>(node.length));
            readSamplesInto(segment, node.length, node.samples.data());
            segment.close();
            if (file == root) rootStatus = status, rootHeader = header;
            staged.bytesRead += known(file).status.size;
        }
    };
    add(root);
    for (const PlannedJoin* join : joins) {
        add(join->into);
        add(join->absorbed);
    }
    staged.segments = static_cast<int>(nodes.size());
    for (const PlannedJoin* join : joins) {
        Node& into = nodes.at(join->into);
        Node& absorbed = nodes.at(join->absorbed);
        float fill = join->fillValue;
        if (join->rule == FillRule::MeanLevel) {
            try {
                fill = finiteFloat(
                    (double(currentMean(absorbed, nodes)) + double(currentMean(into, nodes))) / 2,
                    meanLevelWhat(known(join->into), known(join->absorbed)));
            } catch (const Failure& failure) {
                throw MeanLevelFailure{join, failure};
            }
            meanLevels[join] = fill;
        }
        const std::int64_t kept = into.length + join->gapSamples;
        if (join->gapSamples < 0)
            keepFirst(into.pieces, kept);
        else if (join->gapSamples > 0)
            into.pieces.push_back({-1, 0, join->gapSamples, fill});
        into.pieces.insert(into.pieces.end(), absorbed.pieces.begin(), absorbed.pieces.end());
        into.length = kept + absorbed.length;
        into.depmenCurrent = false;
        absorbed.pieces.clear();
    }
    // The output in the shared base slots, as the rewrite takes it. Every segment is one
    // piece of it at most, taken from its first sample. The statistics take each piece as
    // it lands, while it is fresh in the cache.
    SampleArray& out = run.sacSlots.BaseSamples;
    const Node& whole = nodes.at(root);
    // The pieces fill it whole, so what an earlier trace left in it need not be cleared.
    out.resize(static_cast<std::size_t>(whole.length));
    TraceStatistics statistics;
    // A long trace's statistics are taken by the run's worker while the next pieces are
    // read; it has taken every sample before the output changes again, whatever happens.
    StatisticsWorker* worker = nullptr;
    if (out.size() >= kStatisticsApart) {
        if (!run.statistics) run.statistics = std::make_shared<StatisticsWorker>();
        worker = run.statistics.get();
        worker->start(out.data());
    }
    struct Taken {
        StatisticsWorker* worker;
        ~Taken() {
            if (worker) worker->finish();
        }
    } taken{worker};
    std::int64_t at = 0;
    for (const Piece& piece : whole.pieces) {
        float* place = out.data() + at;
        if (piece.source < 0) {
            std::fill(place, place + piece.count, piece.fill);
        } else if (meansNeeded) {
            const float* x = nodes.at(piece.source).samples.data() + piece.first;
            std::copy(x, x + piece.count, place);
        } else {
            FileStatus status;
            File segment = openSegment(folder, known(piece.source), status, header);
            readSamplesInto(segment, piece.count, place);
            segment.close();
            if (piece.source == root) rootStatus = status, rootHeader = header;
            staged.bytesRead += known(piece.source).status.size;
        }
        at += piece.count;
        if (worker)
            worker->landed(static_cast<std::size_t>(at));
        else
            statistics.add(place, static_cast<std::size_t>(piece.count));
    }
    if (worker) statistics = worker->finish();
    // A segment an overlap cut away entirely is no piece, but still one the plan was made
    // on and one the commit removes: it is checked all the same.
    if (!meansNeeded)
        for (const auto& [file, node] : nodes) {
            bool placed = false;
            for (const Piece& piece : whole.pieces) placed |= piece.source == file;
            if (placed) continue;
            FileStatus status;
            openSegment(folder, known(file), status, header).close();
            if (file == root) rootStatus = status, rootHeader = header;
        }
    nodes.clear();  // the segments are no longer needed while the trace is written
    const KnownFile& base = run.files[static_cast<std::size_t>(root)];
    // The base's header as it was found, which the check on its opening held to the one
    // the plan was made on.
    SacHeaderRecord& joined = run.sacSlots.BaseHeader;
    joined = decodeHeader(rootHeader);
    joined[sac::npts] = joins.back()->nptsAfter;
    joined[sac::e] = joins.back()->eAfter;
    statistics.store(joined);
    const std::string basePath = base.path();
    try {
        if (out.size() != static_cast<std::size_t>(joined[sac::npts]))
            throw Failure("cannot rewrite " + basePath + ": npts is " +
                          std::to_string(joined[sac::npts]) + " but " + std::to_string(out.size()) +
                          " samples are held");
        const std::string baseName(base.name());
        const StagedTrace trace =
            stageReplacement(run.folder, baseName, rootStatus, joined, out, {.flush = false});
        staged.replacement = {trace.name, baseName, trace.size, trace.checksum, trace.status};
    } catch (const Failure& failure) {
        WriteErrorLog(run.log(), std::string("zUpdateHeader") + failure.what());
        throw;
    }
    staged.header = joined;
    return staged;
}

// parent: the file that absorbed each file, or -1.
int rootOf(const std::vector<int>& parent, int file) {
    while (parent[static_cast<std::size_t>(file)] >= 0)
        file = parent[static_cast<std::size_t>(file)];
    return file;
}

void commit(MergeRun& run, std::vector<Staged>& batch, const std::vector<int>& absorbed,
            BackgroundFlushes& flushes, bool flushed, std::vector<int>& committedRoots) {
    if (batch.empty()) return;
    flushes.wait();
    std::vector<Replacement> replacements;
    for (const Staged& staged : batch) replacements.push_back(staged.replacement);
    std::vector<std::string> removals;
    for (int file : absorbed)
        removals.push_back(std::string(run.files[static_cast<std::size_t>(file)].name()));
    bool journalInPlace = false;
    try {
        commitBatch(run.folder, replacements, removals, journalInPlace, flushed);
    } catch (...) {
        if (journalInPlace) batch.clear();  // the staged traces now belong to the journal
        throw;
    }
    for (const Staged& staged : batch) {
        committedRoots.push_back(staged.root);
        KnownFile& known = run.files[static_cast<std::size_t>(staged.root)];
        known.header = HeaderFields(staged.header);
        known.headerDigest = headerDigest(encodeHeader(staged.header));
        known.nptsAsRead = staged.header[sac::npts];
        // The file under the base's name is now the staged trace.
        known.status = staged.replacement.staged;
        known.joinedInPlan = false;
        if (run.options.observer)
            run.options.observer->traceCommitted(staged.segments, staged.bytesRead);
    }
    batch.clear();
}

}  // namespace

void planJoin(MergeRun& run, int into, int absorbed, std::int32_t gapSamples) {
    KnownFile& base = run.files[static_cast<std::size_t>(into)];
    KnownFile& next = run.files[static_cast<std::size_t>(absorbed)];
    checkSampleBlock(next);
    const std::int32_t baseCount = base.header[sac::npts];
    const std::int32_t kept = checkedInt32(std::int64_t(baseCount) + gapSamples,
                                           "the samples of " + base.path() + " before the join");
    if (kept < 1)
        throw Failure("cannot join " + next.path() + " to " + base.path() + ": the overlap of " +
                      std::to_string(-std::int64_t(gapSamples)) +
                      " samples reaches back to the first sample of " + base.path());
    const std::int32_t total = checkedInt32(std::int64_t(kept) + next.header[sac::npts],
                                            "the samples of " + base.path() + " after the join");
    checkSampleBlock(base);

    PlannedJoin join;
    join.into = into;
    join.absorbed = absorbed;
    join.pass = run.pass;
    join.gapSamples = gapSamples;
    join.nptsBefore = baseCount;
    join.nptsAfter = total;
    if (run.c.ChkFillVal.value() == 1) {
        join.meanLevel = true;
        if (!base.joinedInPlan && !next.joinedInPlan) {
            // Both headers hold their traces' means already: the level is known now.
            join.fillValue = finiteFloat(
                (double(next.header[sac::depmen]) + double(base.header[sac::depmen])) / 2,
                meanLevelWhat(base, next));
            run.fillValue = join.fillValue;
            run.fillValuePending = false;
        } else {
            join.rule = FillRule::MeanLevel;
            run.fillValuePending = true;
        }
    } else {
        if (run.fillValuePending) {
            if (run.options.dryRun)
                join.rule = FillRule::EarlierMeanLevel;
            else
                carryOutPlan(run);  // the fill value is the level that plan computes
        }
        join.fillValue = run.fillValue;
    }
    const double e =
        double(base.header[sac::b]) + (double(total) - 1) * double(base.header[sac::delta]);
    try {
        join.eAfter = finiteFloat(e, "the end time e of the joined " + base.path());
    } catch (const Failure&) {
        if (join.rule == FillRule::MeanLevel && !run.options.dryRun) {
            // The mean level is computed before e: its own failure comes first.
            carryOutPlan(run);
            finiteFloat((double(next.header[sac::depmen]) + double(base.header[sac::depmen])) / 2,
                        meanLevelWhat(base, next));
        }
        throw;
    }
    run.pending.joins.push_back(join);
    base.header[sac::npts] = total;
    base.joinedInPlan = true;
    next.absorbed = true;
}

void carryOutPlan(MergeRun& run) {
    if (run.pending.joins.empty()) return;
    FolderPlan plan = std::move(run.pending);
    run.pending = FolderPlan{run.currentFolder, &run.files, {}, {}};
    plan.folder = run.currentFolder;
    plan.files = &run.files;
    plan.names = run.folderNames;
    if (run.options.observer) run.options.observer->planReady(plan);
    if (run.options.dryRun) return;
    if (!run.leftoversRemoved) {
        removeLeftovers(run.folder, run.leftovers);
        std::vector<Leftover>().swap(run.leftovers);
        run.leftoversRemoved = true;
    }
    // The passes that made the plan held arrays as large as the folder's records.
    if (run.files.size() >= std::size_t(kFilesToHandBackMemory)) handBackFreedMemory();

    // Every file joins the trace of the file that absorbed it.
    std::vector<int> parent(run.files.size(), -1);
    for (const PlannedJoin& join : plan.joins)
        parent[static_cast<std::size_t>(join.absorbed)] = join.into;
    std::vector<int> roots;
    std::map<int, std::vector<const PlannedJoin*>> joinsOf;
    for (const PlannedJoin& join : plan.joins) {
        const int root = rootOf(parent, join.into);
        if (!joinsOf.count(root)) roots.push_back(root);
        joinsOf[root].push_back(&join);
    }

    std::map<const PlannedJoin*, float> meanLevels;
    std::vector<Staged> batch;
    std::vector<int> batchAbsorbed;
    std::uint64_t batchBytes = 0;
    BackgroundFlushes flushes(run.folder);
    std::vector<int> committedRoots;
    bool flushed = true;  // every staged trace of the batch is being flushed already
    try {
        for (std::size_t k = 0; k < roots.size(); ++k) {
            const int root = roots[k];
            if (run.options.observer)
                run.options.observer->traceWriting(
                    static_cast<int>(k), static_cast<int>(roots.size()),
                    run.files[static_cast<std::size_t>(root)].path());
            batch.push_back(stageTrace(run, root, joinsOf[root], meanLevels));
            // A stop asked for meanwhile drops what is staged and not yet committed, before
            // this trace's flush begins: the files stay as the last commit left them, and
            // the run ends without writing this trace out to the disk.
            run.c.Form1.processPendingEvents();
            if (run.c.Form1.stopRequested()) throw RunStopped{};
            // A long trace is flushed at once, while the next one is made; short ones are
            // left to the commit, which flushes them together in fewer waits.
            flushed &= batch.back().replacement.size >= kLongTrace &&
                       flushes.start(batch.back().replacement);
            for (const PlannedJoin* join : joinsOf[root]) batchAbsorbed.push_back(join->absorbed);
            batchBytes += sac::kHeaderBytes + 4 * std::uint64_t(batch.back().header[sac::npts]);
            if (batchBytes >= kBatchBytes || batchAbsorbed.size() >= kBatchRemovals) {
                commit(run, batch, batchAbsorbed, flushes, flushed, committedRoots);
                batchAbsorbed.clear();
                batchBytes = 0;
                flushed = true;
            }
        }
        commit(run, batch, batchAbsorbed, flushes, flushed, committedRoots);
    } catch (...) {
        try {
            flushes.wait();  // no flush may still run on a file about to go
        } catch (...) {
        }
        for (const Staged& staged : batch) run.folder.remove(staged.replacement.temporary);
        run.fillValuePending = false;
        try {
            throw;
        } catch (const MeanLevelFailure& mean) {
            // The joins planned before it are carried out first, as a run that joined in
            // turn had made them, except those of traces already committed.
            for (const PlannedJoin& join : plan.joins) {
                if (&join == mean.join) break;
                const int root = rootOf(parent, join.into);
                if (std::find(committedRoots.begin(), committedRoots.end(), root) ==
                    committedRoots.end())
                    run.pending.joins.push_back(join);
            }
            carryOutPlan(run);
            throw mean.failure;
        }
    }
    // The run's fill value is the level of the last mean-level join, as if joined in turn.
    for (auto join = plan.joins.rbegin(); join != plan.joins.rend(); ++join) {
        if (join->rule == FillRule::MeanLevel) {
            run.fillValue = meanLevels.at(&*join);
            break;
        }
        if (join->meanLevel) break;  // known when planned, and set then
    }
    run.fillValuePending = false;
}
