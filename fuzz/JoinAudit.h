#pragma once
// Watches a merge run on a MemoryFileSystem, through its hooks and as the run's observer,
// and checks each batch commit as it lands on disk.
//
// A folder's batch goes in through its journal, written under a name of its own ending in
// ".writing" and renamed into place; the journal names every staged trace (with its length
// and checksum) and the base it replaces, and every file to delete, by their names in the
// folder. Then the staged traces are renamed over their bases, the absorbed files deleted
// and the journal removed. The audit requires that order, and checks:
//
// - when a staged trace replaces its base: the header is the base's old one but for npts,
//   e, depmin, depmax and depmen; depmin, depmax and depmen are those of the samples (the
//   extremes through a double, a signalling NaN made quiet); the base's old samples are all
//   there, from its first sample on, except where a segment joined into it overlaps them;
//   and every other sample is a sample of a segment joined into it, at that segment's
//   time, or fill: the typed fill value, or with "Use mean value" one value per stretch of
//   fill (for a single pair, the mean of the two headers' depmen);
// - when a visible file is about to be deleted: the journal names it, every staged trace
//   has replaced its base, the file is as it was when the journal went in, and each of its
//   samples is in a merged trace of the same folder and the same trace (kstnm, kcmpnm,
//   knetwk and khole as stored, equal delta, equal b with an undefined b as 0),
//   from its first sample on at its time, except where a segment joined into the same
//   trace overlaps it and that segment's sample is there instead.
//
// "At its time": the time of sample k of a file is its start (nzyear to nzmsec) plus k
// times its delta. A segment is placed against the trace it is joined to, to the nearest
// sample of that trace's delta (which is its own), and its samples follow one for one.
// A segment may be joined to a trace that was itself joined to another, so every chain of
// such placements through the segments of the same trace counts.
//
// A journal that an earlier run left is completed before the folder is listed; the audit
// only notes the paths that this completion touches.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "merge/MergePlan.h"
#include "testing/MemoryFileSystem.h"

// The path of a folder's journal, by the name the run gives it.
std::string journalPathIn(const std::string& folder);

class JoinAudit final : public RunObserver {
  public:
    // fill: the value every fill sample must hold; empty when the fill is the mean level.
    JoinAudit(MemoryFileSystem& fs, std::optional<float> fill);
    ~JoinAudit() override;
    JoinAudit(const JoinAudit&) = delete;
    JoinAudit& operator=(const JoinAudit&) = delete;

    // Visible files deleted by the run's own batches, each after its samples were found in
    // a merged trace.
    const std::set<std::string>& absorbed() const { return absorbed_; }
    // Paths renamed or deleted while a journal of an earlier run was completed.
    const std::set<std::string>& touchedByEarlierJournal() const { return touched_; }

    void folderStarted(int index, int count, const std::string& folder) override;
    void folderDiscovered(int files, std::uint64_t bytes) override;

  private:
    struct Journal {
        struct Replace {
            std::string temporary, target;
            std::uint64_t size = 0, checksum = 0;
        };
        std::vector<Replace> replacements;
        std::vector<std::string> removals;
    };
    struct Batch {
        Journal journal;
        std::map<std::string, std::vector<unsigned char>> before;  // visible files, by path
        std::set<std::string> replaced;
    };

    void renaming(const std::string& from, const std::string& to);
    void deleting(const std::string& path);
    void openBatch(const std::string& folder, const std::string& writing);
    void checkReplacement(const Batch& batch, const std::string& base,
                          const std::vector<unsigned char>& merged) const;
    void checkAbsorbed(const Batch& batch, const std::string& path) const;

    MemoryFileSystem& fs_;
    std::optional<float> fill_;
    bool completingJournal_ = false;
    std::map<std::string, Batch> batches_;  // by folder
    std::set<std::string> touched_;
    std::set<std::string> absorbed_;
};
