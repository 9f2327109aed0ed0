#pragma once
// The commit of a batch of merged traces in a work folder, through a small hidden journal,
// so that a run killed or cut off at any point leaves either the old files or the merged
// ones, never both and never a mix: the staged traces are flushed; the journal naming each
// replacement and each file to remove is written and flushed; the staged traces are renamed
// over their bases and the folder flushed; the absorbed files are removed and the folder
// flushed; the journal is removed.
//
// Everything goes through the folder's handle, and the journal names files by their names
// in its folder alone, so that a folder moved, renamed or copied after a run was cut off
// completes its own journal, and a journal can name nothing outside its folder. It records
// each staged trace's length and checksum, and the next run checks every staged trace
// against them before it puts any in place. A journal is trusted only when it is a regular
// file of bounded size that the run's own user wrote and nobody else may write.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "os/File.h"
#include "os/FileSystem.h"

class Folder;

struct Replacement {
    std::string temporary;       // a staged trace's name in the folder, complete
    std::string target;          // the name of the file it replaces
    std::uint64_t size = 0;      // its length in bytes
    std::uint64_t checksum = 0;  // of its bytes (os/Checksum.h)
    FileStatus staged;           // what the staged trace is, to tell it from any other file
};

// Whether something holds the journal's name in the folder, without opening it: what the
// preview tells of a folder where an earlier run was interrupted.
bool journalIsThere(FileSystem& fs, const std::string& folder);

// Flushes staged traces to the disk and closes them, each through the handle it was
// written through. Where the file system takes calls from several threads, a few workers of
// the run flush them side by side, so that the disk serves many flushes together instead of
// one wait for each: a long trace at once, while the next ones are made; short ones once
// many are held, or at wait(). Elsewhere wait() flushes them in turn. wait() returns once
// every file handed over is flushed and closed, and throws the first failure; the
// destructor waits too and drops failures.
class StagedFlushes {
  public:
    explicit StagedFlushes(bool concurrentCalls);
    ~StagedFlushes();
    StagedFlushes(const StagedFlushes&) = delete;
    StagedFlushes& operator=(const StagedFlushes&) = delete;

    // Blocks while many are waiting for a worker, so that few files are open at once.
    void add(File file, bool longTrace);
    void wait();

  private:
    void work();
    void queue(std::unique_lock<std::mutex>& lock, File file);

    const bool concurrent_;
    std::mutex mutex_;
    std::condition_variable queued_, finished_;
    std::deque<File> waiting_;    // for a worker
    std::vector<File> held_;      // short traces, until many are held or wait()
    std::size_t unfinished_ = 0;  // handed over and not yet flushed and closed
    std::exception_ptr failure_;
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

// The staged traces must be on the disk already (StagedFlushes). journalInPlace becomes
// true once the journal is there: after that a failure must leave the staged traces where
// they are, for the next run to complete the commit. removals: names in the folder.
void commitBatch(const Folder& folder, const std::vector<Replacement>& replacements,
                 const std::vector<std::string>& removals, bool& journalInPlace);

// Completes the commit a journal in the folder describes, if there is one, after checking
// every staged trace it names. True when it completed a journal. A journal it cannot trust,
// or whose staged traces do not hold what it records, fails with a description of what is
// wrong and what to do; nothing of the folder is put in place or deleted then.
bool completeInterruptedCommit(const Folder& folder);

// A staged trace or an unfinished journal that an interrupted run may have left, and for a
// staged trace the name of the file it was staged for.
struct Leftover {
    std::string name;
    std::string stagedFor;  // empty for a journal
};

// The names in the folder that an interrupted run may have left: unfinished journals, and
// staged traces beside the file they were staged for. Looked for once the folder is locked,
// before its files are read, so that the listing of a very large folder is not held in
// memory beside the records of its files.
std::vector<Leftover> findLeftovers(const Folder& folder);

// Removes those of the leftovers that an interrupted run did leave: regular files, a journal
// of this user, a staged trace with the owner of the file it was staged for where that is
// this user or the run is root's. Anything else is left as it is, and so is whatever cannot
// be removed, since no later run takes its name. Called before a run stages anything in the
// folder.
void removeLeftovers(const Folder& folder, const std::vector<Leftover>& leftovers);
