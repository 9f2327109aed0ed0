#include "merge/PlanExecution.h"

#include <algorithm>
#include <map>

#include "merge/FolderCommit.h"
#include "merge/FreedMemory.h"
#include "merge/MergeArithmetic.h"
#include "merge/Numbers.h"
#include "merge/OutputTraces.h"
#include "merge/StatisticsWorker.h"
#include "merge/TraceAssembly.h"
#include "os/Failure.h"
#include "os/File.h"
#include "os/FileSystem.h"
#include "sac/StagedTrace.h"
#include "sac/TraceStatistics.h"

namespace {

// A trace this long is flushed at once, while the next one is made; shorter ones are
// flushed together.
constexpr std::uint64_t kLongTrace = 4u << 20;

// A batch is committed once its staged traces hold this much, so that a folder larger than
// the free disk space can still be merged, or once it removes this many files, so that its
// journal and its list of files to remove stay small in a folder of very many segments.
constexpr std::uint64_t kBatchBytes = 512u << 20;
constexpr std::size_t kBatchRemovals = 8192;
// From this many samples on, a trace's statistics are taken apart from its reading.
constexpr std::size_t kStatisticsApart = 1u << 20;

std::string meanLevelWhat(const KnownFile& base, const KnownFile& next) {
    return "the mean fill level of " + base.path() + " and " + next.path();
}

// Opens a segment through the folder's handle and checks that it is the file the plan was
// made on: the same file (its identity, owner, group and names), with the same length and
// header; its header is handed back.
File openSegment(MergeRun& run, int index, FileStatus& status, HeaderBytes& header) {
    const KnownFile& known = run.files[static_cast<std::size_t>(index)];
    File file = run.folder.openForReading(std::string(known.name()), &status);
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

struct Staged {
    int root;
    Replacement replacement;
    File file;  // open until it is handed to the flushes
    SacHeaderRecord header;
    int segments = 0;
    std::uint64_t bytesRead = 0;
};

// Assembles one output trace from its segments by the plan's joins (merge/TraceAssembly.h)
// and stages it beside its base. The samples are read only where a mean level needs them,
// else straight into their places in the output.
Staged stageTrace(MergeRun& run, const OutputTrace& trace,
                  std::map<const PlannedJoin*, float>& meanLevels) {
    const int root = trace.root;
    TraceAssembly assembly(root, trace.joins);
    FileStatus rootStatus;
    HeaderBytes rootHeader{}, header;
    Staged staged;
    staged.root = root;
    const bool meansNeeded = assembly.meanLevelsNeeded();
    auto known = [&](int file) -> const KnownFile& {
        return run.files[static_cast<std::size_t>(file)];
    };
    for (int file : assembly.segments()) {
        const std::int64_t length = known(file).nptsAsRead;
        // The plan changes no file's depmen: it is the one read.
        assembly.setSegment(file, length, known(file).header[sac::depmen]);
        if (meansNeeded) {
            FileStatus status;
            File segment = openSegment(run, file, status, header);
            SampleArray& samples = assembly.samplesOf(file);
            samples.resize(static_cast<std::size_t>(length));
            readSampleBlock(segment, samples.size(), samples.data());
            segment.close();
            if (file == root) rootStatus = status, rootHeader = header;
            staged.bytesRead += known(file).status.size;
        }
    }
    staged.segments = static_cast<int>(assembly.segments().size());
    try {
        assembly.assemble(meanLevels);
    } catch (const MeanLevelNotFinite& mean) {
        try {
            finiteFloat(mean.level,
                        meanLevelWhat(known(mean.join->into), known(mean.join->absorbed)));
        } catch (const Failure& failure) {
            throw MeanLevelFailure{mean.join, failure};
        }
    }
    // The output in the shared base slots, as the rewrite takes it. Every segment is one
    // piece of it at most, taken from its first sample. The statistics take each piece as
    // it lands, while it is fresh in the cache.
    SampleArray& out = run.sacSlots.BaseSamples;
    // The pieces fill it whole, so what an earlier trace left in it need not be cleared.
    out.resize(static_cast<std::size_t>(assembly.length()));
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
    for (const Piece& piece : assembly.pieces()) {
        float* place = out.data() + at;
        if (piece.source < 0) {
            std::fill(place, place + piece.count, piece.fill);
        } else if (meansNeeded) {
            const float* x = assembly.samplesAt(piece);
            std::copy(x, x + piece.count, place);
        } else {
            FileStatus status;
            File segment = openSegment(run, piece.source, status, header);
            readSampleBlock(segment, static_cast<std::size_t>(piece.count), place);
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
    // on and one the commit removes: it is checked all the same, in the order of the files.
    if (!meansNeeded)
        assembly.forEachUnplaced([&](int file) {
            FileStatus status;
            openSegment(run, file, status, header).close();
            if (file == root) rootStatus = status, rootHeader = header;
        });
    assembly.releaseSamples();  // the segments are no longer needed while the trace is written
    const KnownFile& base = known(root);
    // The base's header as it was found, which the check on its opening held to the one
    // the plan was made on.
    SacHeaderRecord& joined = run.sacSlots.BaseHeader;
    joined = decodeHeader(rootHeader);
    joined[sac::npts] = trace.joins.back()->nptsAfter;
    joined[sac::e] = trace.joins.back()->eAfter;
    statistics.store(joined);
    const std::string basePath = base.path();
    try {
        if (out.size() != static_cast<std::size_t>(joined[sac::npts]))
            throw Failure("cannot rewrite " + basePath + ": npts is " +
                          std::to_string(joined[sac::npts]) + " but " + std::to_string(out.size()) +
                          " samples are held");
        const std::string baseName(base.name());
        StagedTrace written =
            stageReplacement(run.folder, baseName, rootStatus, joined, out, {.flush = false});
        staged.replacement = {written.name, baseName, written.size, written.checksum,
                              written.status};
        staged.file = std::move(written.file);
    } catch (const Failure& failure) {
        WriteErrorLog(run.log(), kRewriteLogPrefix + std::string(failure.what()));
        throw;
    }
    staged.header = joined;
    return staged;
}

void commit(MergeRun& run, std::vector<Staged>& batch, const std::vector<int>& absorbed,
            StagedFlushes& flushes, std::vector<int>& committedRoots) {
    if (batch.empty()) return;
    flushes.wait();
    std::vector<Replacement> replacements;
    for (const Staged& staged : batch) replacements.push_back(staged.replacement);
    std::vector<std::string> removals;
    for (int file : absorbed)
        removals.push_back(std::string(run.files[static_cast<std::size_t>(file)].name()));
    bool journalInPlace = false;
    try {
        commitBatch(run.folder, replacements, removals, journalInPlace);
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

// What a failed carrying out had staged and not committed goes, once no flush runs on it.
void dropStaged(MergeRun& run, std::vector<Staged>& batch, StagedFlushes& flushes) {
    try {
        flushes.wait();  // no flush may still run on a file about to go
    } catch (...) {
    }
    for (Staged& staged : batch) {
        staged.file.closeQuietly();  // Windows removes no open file
        run.folder.remove(staged.replacement.temporary);
    }
    run.fillValuePending = false;
}

}  // namespace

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

    const OutputTraces view(plan.joins, run.files.size());
    const std::vector<OutputTrace>& traces = view.traces();
    std::map<const PlannedJoin*, float> meanLevels;
    std::vector<Staged> batch;
    std::vector<int> batchAbsorbed;
    std::uint64_t batchBytes = 0;
    if (!run.flushes)
        run.flushes = std::make_unique<StagedFlushes>(run.folder.fs().concurrentCalls());
    StagedFlushes& flushes = *run.flushes;
    std::vector<int> committedRoots;
    try {
        for (std::size_t k = 0; k < traces.size(); ++k) {
            const OutputTrace& trace = traces[k];
            if (run.options.observer)
                run.options.observer->traceWriting(
                    static_cast<int>(k), static_cast<int>(traces.size()),
                    run.files[static_cast<std::size_t>(trace.root)].path());
            batch.push_back(stageTrace(run, trace, meanLevels));
            // A stop asked for meanwhile drops what is staged and not yet committed, before
            // this trace's flush begins: the files stay as the last commit left them, and
            // the run ends without writing this trace out to the disk.
            run.controls.Form1.processPendingEvents();
            if (run.controls.Form1.stopRequested()) throw RunStopped{};
            flushes.add(std::move(batch.back().file), batch.back().replacement.size >= kLongTrace);
            for (const PlannedJoin* join : trace.joins) batchAbsorbed.push_back(join->absorbed);
            batchBytes += traceBytes(batch.back().header[sac::npts]);
            if (batchBytes >= kBatchBytes || batchAbsorbed.size() >= kBatchRemovals) {
                commit(run, batch, batchAbsorbed, flushes, committedRoots);
                batchAbsorbed.clear();
                batchBytes = 0;
            }
        }
        commit(run, batch, batchAbsorbed, flushes, committedRoots);
    } catch (const MeanLevelFailure& mean) {
        dropStaged(run, batch, flushes);
        // The joins planned before it that no commit made are pending again, so that the
        // pass loop carries them out before the failure goes on.
        for (const PlannedJoin& join : plan.joins) {
            if (&join == mean.join) break;
            const int root = view.rootOf(join.into);
            if (std::find(committedRoots.begin(), committedRoots.end(), root) ==
                committedRoots.end())
                run.pending.joins.push_back(join);
        }
        throw;
    } catch (...) {
        dropStaged(run, batch, flushes);
        throw;
    }
    // The run's fill value is the level of the last join that fills with a mean level.
    for (auto join = plan.joins.rbegin(); join != plan.joins.rend(); ++join) {
        if (join->rule == FillRule::MeanLevel) {
            run.fillValue = meanLevels.at(&*join);
            break;
        }
        if (join->meanLevel) break;  // known when planned, and set then
    }
    run.fillValuePending = false;
}
