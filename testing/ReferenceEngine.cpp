// The pair-by-pair reference engine (testing/ReferenceEngine.h): every join reads base and
// candidate whole into the slots below, appends, and rewrites the base at once.

#include "testing/ReferenceEngine.h"

#include <cmath>
#include <new>
#include <optional>
#include <unordered_map>

#include "merge/Discovery.h"
#include "merge/FolderListing.h"
#include "merge/JundalZ.h"
#include "merge/MergeArithmetic.h"
#include "merge/Numbers.h"
#include "os/Failure.h"
#include "os/File.h"
#include "os/FileSystem.h"
#include "os/Folder.h"
#include "os/Paths.h"
#include "sac/SegmentStartTime.h"
#include "sac/StagedTrace.h"
#include "sac/TraceFile.h"
#include "sac/sacHeader.h"
#include "sac/zTestSACorNOT.h"
#include "testing/ReferenceRoutines.h"

namespace reference {

namespace {

// The pair in hand: headers and samples of the base and of the candidate. They are shared by the
// whole program, so two runs must not overlap in time. orderSegments also uses baseSlot as scratch
// space while it reads headers.
SacHeaderRecord baseSlot;
SacHeaderRecord nextSlot;
SampleArray baseSamples;
SampleArray nextSamples;

// State that lasts through one run. file11 is the base and file12 the candidate; they are kept
// here rather than in the functions so that failRun can close them wherever a failure struck.
// headerOfPath is refilled for each folder and must follow every rewrite and deletion, because the
// search for successors decides on it.
struct PairRun {
    PairRun(MergeControls& controls, MergeServices& runServices)
        : c(controls), services(runServices) {}
    MergeControls& c;
    MergeServices& services;
    float fillValue = 0;
    float maxGap = 300;
    std::string currentFolder;
    File file11;
    File file12;
    std::unordered_map<std::string, SacHeaderRecord> headerOfPath;
};

// One trace: the fields compared pair by pair, as a candidate search meets them.
bool sameTrace(const SacHeaderRecord& x, const SacHeaderRecord& y) {
    for (sac::Text field : {sac::kstnm, sac::kcmpnm, sac::knetwk, sac::khole})
        if (x.text(field) != y.text(field)) return false;
    // -12345 is SAC's mark for an unset field, so an unset b matches a b of 0.
    const auto offset = [](float b) { return b == -12345.0f ? 0.0f : b; };
    return x[sac::delta] == y[sac::delta] && offset(x[sac::b]) == offset(y[sac::b]);
}

void flushFolder(FileSystem& fs, const std::string& folder) {
    if (IoResult r = fs.flushFolder(folder); !r.ok()) failWith("flush folder", folder, r.error);
}

void listSacFiles(PairRun& run);

// Replaces the base file with the contents of the base slots. The new file is written in full
// under a temporary name and then renamed over the old one, so the base's name leads to either the
// old trace or the complete new one. On return fnUpdate is closed.
void rewriteBase(FileSystem& fs, const ErrorLog& log, File& fnUpdate) {
    const std::string& path = fnUpdate.path();
    const std::string temporary = rewriteTemporaryPath(path);
    bool created = false;
    try {
        const std::int32_t n = baseSlot[sac::npts];
        // Checked before anything on disk is touched, so a header that disagrees with its samples
        // leaves the base file as it was.
        if (n < 1 || baseSamples.size() != static_cast<std::size_t>(n))
            throw Failure("cannot rewrite " + path + ": npts is " + std::to_string(n) + " but " +
                          std::to_string(baseSamples.size()) + " samples are held");
        baseSlot[sac::depmax] = static_cast<float>(MaxOfArray(baseSamples, 1, n));
        baseSlot[sac::depmin] = static_cast<float>(MinOfArray(baseSamples, 1, n));
        float varians = 0;
        MeanValueAndVarians(baseSamples, n, baseSlot[sac::depmen], varians);

        // The replacement is a new file, so the base's permissions are read while it is still open
        // and set on the new file below.
        const unsigned mode = fnUpdate.status().permissions;
        // The rewrite goes through this one name, so whatever holds it is emptied.
        const IoResult opened = fs.open(temporary, OpenMode::Create);
        if (!opened.ok()) failWith("create", temporary, opened.error);
        File out(fs, temporary, opened.value);
        // From here until the replace succeeds the temporary file is this function's to remove;
        // after the replace its name no longer exists.
        created = true;
        writeTrace(out, baseSlot, baseSamples);
        out.setPermissions(mode);
        // The bytes must reach the disk before the rename does, or a power cut could leave the
        // base's name on an empty or partial file.
        out.flush();
        out.close();
        // Windows refuses to replace a file that is open; the base is read no further.
        fnUpdate.close();
        if (IoResult r = fs.replace(temporary, path); !r.ok())
            failWith("replace", path + " with " + temporary, r.error);
        created = false;
        // Makes the rename durable before joinSegments deletes the candidate. Otherwise the
        // deletion could survive a power cut while the rename is lost, and the candidate's samples
        // with it.
        flushFolder(fs, folderOfPath(path));
    } catch (const Failure& failure) {
        if (created) fs.remove(temporary);
        // The failure is logged here with the rewrite prefix and, once rethrown, again by failRun
        // with the run prefix.
        WriteErrorLog(log, kRewriteLogPrefix + std::string(failure.what()));
        throw;
    }
}

// Puts List2 in order by passing it through ListSort, which is relied on to hand its items back
// sorted, and fills headerOfPath on the way, so the first pass need not read the headers again to
// search.
void orderSegments(PairRun& run) {
    MergeControls& c = run.c;
    c.ListSort.clear();
    run.headerOfPath.clear();
    // A key names its path, so the path is taken from here and never cut out of the key:
    // a station or component holding "!" must not cut a path short.
    std::unordered_map<std::string, std::string> pathOfKey;
    const int entries = c.List2.count();
    for (int k = 0; k < entries; ++k) {
        const std::string path = c.List2.item(k);
        run.file11 = readHeader(run.services.fs, path, baseSlot);
        run.headerOfPath[path] = baseSlot;
        const DateTime start = SegmentStartTime(baseSlot, path);
        // Station and component lead the key, so segments of one station stand together and follow
        // each other by start time. The path at the end keeps the keys of two files with equal
        // starts apart.
        const std::string key = stationComponentKey(baseSlot) + formatKeyTime(start) + "!" + path;
        pathOfKey.emplace(key, path);
        c.ListSort.addItem(key);
        run.file11.close();
    }
    c.ListSort.repaint();
    c.List2.clear();
    const int keys = c.ListSort.count();
    for (int k = 0; k < keys; ++k) c.List2.addItem(pathOfKey.at(c.ListSort.item(k)));
    c.List2.repaint();
    c.ListSort.clear();
}

// Appends the candidate to the base and deletes the candidate's file. A positive gapSamples is the
// number of samples to fill in between, a negative one the number to cut from the base's end. All
// checks come before the rewrite, and the deletion comes after the rewritten file has been
// verified, so a failure on the way leaves the candidate in place.
void joinSegments(PairRun& run, std::int32_t gapSamples, int candidateIndex,
                  const std::string& candidatePath) {
    const std::string basePath = run.file11.path();
    checkSampleBlock(nextSlot[sac::npts], run.file12.status().size,
                     [&] { return run.file12.path(); });

    const std::int32_t baseCount = baseSlot[sac::npts];
    // With 100 base samples and 50 in the candidate, a gap of 20 gives kept 120 and total 170, and
    // a gap of -10 gives 90 and 140. The sums are made in 64 bits so that they cannot wrap before
    // the check.
    const std::int32_t kept = checkedInt32(std::int64_t(baseCount) + gapSamples,
                                           "the samples of " + basePath + " before the join");
    if (kept < 1)
        throw Failure("cannot join " + candidatePath + " to " + basePath + ": the overlap of " +
                      std::to_string(-std::int64_t(gapSamples)) +
                      " samples reaches back to the first sample of " + basePath);
    const std::int32_t total = checkedInt32(std::int64_t(kept) + nextSlot[sac::npts],
                                            "the samples of " + basePath + " after the join");
    readSamples(run.file11, baseSlot, baseSamples, static_cast<std::size_t>(total));
    readSamples(run.file12, nextSlot, nextSamples);

    float fill = run.fillValue;
    if (run.c.ChkFillVal.value() == 1) {
        // The midpoint of the two header means, not weighted by length: 2 and 4 give 3 whatever
        // the sample counts.
        fill = finiteFloat((double(nextSlot[sac::depmen]) + double(baseSlot[sac::depmen])) / 2,
                           "the mean fill level of " + basePath + " and " + candidatePath);
        run.fillValue = fill;
    }
    // The last sample lies total - 1 steps after the first: b 0, delta 0.5 and 170 samples give
    // 84.5.
    const float e =
        finiteFloat(double(baseSlot[sac::b]) + (double(total) - 1) * double(baseSlot[sac::delta]),
                    "the end time e of the joined " + basePath);

    baseSamples.resize(static_cast<std::size_t>(kept), fill);  // cut back, or filled
    baseSamples.insert(baseSamples.end(), nextSamples.begin(), nextSamples.end());
    baseSlot[sac::npts] = total;
    baseSlot[sac::e] = e;

    rewriteBase(run.services.fs, run.services.log, run.file11);
    // rewriteBase closed the old handle, so the joined file is opened anew and compared with the
    // slots before the candidate goes.
    File rewritten = File::openForReading(run.services.fs, basePath);
    verifyTrace(rewritten, baseSlot, baseSamples);
    rewritten.close();
    // Later searches must see the longer base, with its new npts and e.
    run.headerOfPath[basePath] = baseSlot;

    run.file12.close();
    run.c.List2.removeItem(candidateIndex);
    run.headerOfPath.erase(candidatePath);
    if (IoResult r = run.services.fs.remove(candidatePath); !r.ok())
        failWith("delete", candidatePath, r.error);
    // A run killed while it rewrote this file as a base may have left its hidden temporary
    // file; it goes with the file. Whether there was one does not matter.
    run.services.fs.remove(rewriteTemporaryPath(candidatePath));
}

void rescanFolder(PairRun& run) {
    listSacFiles(run);
}

// The header of a file of the folder as last read or written by this run; read now when
// the run has not seen the file yet.
const SacHeaderRecord& knownHeader(PairRun& run, const std::string& path) {
    auto known = run.headerOfPath.find(path);
    if (known != run.headerOfPath.end()) return known->second;
    SacHeaderRecord header;
    File file = readHeader(run.services.fs, path, header);
    file.close();
    // References into an unordered_map outlive later insertions, so callers may hold this one
    // until the entry is erased.
    return run.headerOfPath[path] = header;
}

// Looks for the successor of the base at index i among the entries up to last and joins
// it; true when it did. The search decides on the headers this run has read before; the
// pair it picks is read again from disk, and joined only if the fresh headers agree.
bool joinSuccessor(PairRun& run, int i, int last) {
    MergeControls& c = run.c;
    const std::string basePath = c.List2.item(i);
    SacHeaderRecord base = knownHeader(run, basePath);
    for (int j = i + 1; j <= last; ++j) {
        const std::string nextPath = c.List2.item(j);
        // last dates from the start of the pass, so j can run past a list that earlier joins have
        // shortened; an empty item ends the search.
        if (nextPath.empty()) break;
        const SacHeaderRecord& known = knownHeader(run, nextPath);
        if (!sameTrace(known, base)) continue;
        // The search works on copies of both headers, so the cached ones stay as they were read.
        SacHeaderRecord next = known;
        if (!successorGap(run.maxGap, base, basePath, next, nextPath)) continue;

        run.file11 = readHeader(run.services.fs, basePath, baseSlot);
        run.file12 = readHeader(run.services.fs, nextPath, nextSlot);
        run.headerOfPath[basePath] = baseSlot;
        run.headerOfPath[nextPath] = nextSlot;
        // The cached headers only picked the pair. Both tests are repeated on what the disk holds
        // now, and the gap that is joined comes from these fresh headers.
        if (sameTrace(baseSlot, nextSlot)) {
            if (auto samples = successorGap(run.maxGap, baseSlot, basePath, nextSlot, nextPath)) {
                joinSegments(run, *samples, j, nextPath);
                run.file11.close();
                return true;
            }
        }
        run.file12.close();
        run.file11.close();
        // The fresh headers did not agree, so the search goes on with the base as just read.
        base = baseSlot;
    }
    return false;
}

// One pass; true when it merged a pair.
bool runPass(PairRun& run) {
    MergeControls& c = run.c;
    c.Form1.setMousePointer(MousePointer::Hourglass);
    c.Label1.setCaption("");
    const int last = c.List2.count() - 1;
    bool merged = false;
    // A base takes at most one successor per pass. If A, B, C and D follow one another, i = 0
    // joins A and B, i = 1 joins C and D, and i = 2 is past the two entries left, so the pass
    // ends; the next pass can join the two halves.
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

// Ends because a pass that returns true has deleted at least one file, and a pass without a join
// stops the loop. The rescan refills List2 in File1's order; orderSegments is not run again.
void runPassLoop(PairRun& run) {
    while (run.c.List2.count() >= 2) {
        if (!runPass(run)) return;
        rescanFolder(run);
    }
}

// Rebuilds List2 from what the folder holds now, keeping the files that pass zTestSACorNOT. The
// caption counts them as they are found.
void listSacFiles(PairRun& run) {
    MergeControls& c = run.c;
    c.List2.clear();
    c.File1.setFolder(run.currentFolder);
    c.File1.reread();
    Folder folder;
    if (IoResult r = Folder::open(run.services.fs, c.File1.folder(), folder); !r.ok())
        failWith("open folder", c.File1.folder(), r.error);
    const int files = c.File1.count();
    for (int k = 0; k < files; ++k) {
        const std::string path = joinPath(c.File1.folder(), c.File1.item(k));
        if (zTestSACorNOT(folder, c.File1.item(k), run.services.clock, run.services.log)) {
            c.List2.addItem(path);
            c.Label1.setCaption(countMessage(c.List2.count()));
        }
    }
    c.List2.repaint();
}

float readParameter(const TextBox& box, const char* name) {
    auto value = readLeadingNumber(box.text());
    if (!value)
        throw Failure(std::string("cannot read ") + name + ": \"" + box.text() +
                      "\" is beyond the range of a number");
    return *value;
}

void runFolders(PairRun& run) {
    MergeControls& c = run.c;
    // Both values are read before the first folder is opened, so an unreadable one fails the run
    // with no file changed.
    run.fillValue = readParameter(c.TxtGapFill, "the fill value");
    run.maxGap = readParameter(c.TxtMaxGapSize, "the maximum gap");
    // Written as a negated comparison so that NaN falls back to 300 too, as 0 and -5 do.
    if (!(run.maxGap > 0)) run.maxGap = 300.0f;
    c.List1.clear();
    const int folders = c.List3.count();
    for (int index = 0; index < folders; ++index) {
        c.Form1.processPendingEvents();
        run.currentFolder = c.List3.item(index);
        c.List1.addItem("Processing: " + run.currentFolder);
        c.List1.repaint();
        // orderSegments needs the list made here, and its header cache must be filled before the
        // passes start.
        listSacFiles(run);
        orderSegments(run);
        runPassLoop(run);
        c.List1.addItem("DONE...");
        c.List1.repaint();
    }
    c.Form1.setMousePointer(MousePointer::Arrow);
    c.Label1.setCaption("All Done.");
    // Reached only when all folders went through; a failed run leaves the queue in List3 as it
    // was.
    c.List3.clear();
    c.Form1.repaint();
}

// Ends a failed run: releases whichever of the two files is still open, restores the pointer, and
// gives the log and the caption the same description.
void failRun(PairRun& run, const std::string& description) {
    run.file11.closeQuietly();
    run.file12.closeQuietly();
    run.c.Form1.setMousePointer(MousePointer::Arrow);
    WriteErrorLog(run.services.log, kRunLogPrefix + description);
    run.c.Label1.setCaption(description);
}

}  // namespace

// Runs the merge over the queued folders and turns any standard exception into a logged failure
// and false. Joins finished before the failure stay on disk.
bool referenceJundalZ(MergeControls& controls, MergeServices& services) {
    PairRun run{controls, services};
    try {
        runFolders(run);
        return true;
    } catch (const Failure& failure) {
        failRun(run, failure.what());
    } catch (const std::bad_alloc&) {
        // std::bad_alloc derives from std::exception, so it has to be caught first; its own text
        // would not name the folder.
        failRun(run, "not enough memory to merge the segments in " + run.currentFolder);
    } catch (const std::exception& error) {
        failRun(run, error.what());
    }
    return false;
}

}  // namespace reference
