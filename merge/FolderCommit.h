#pragma once
// The commit of a batch of merged traces in a work folder, through a small hidden journal,
// so that a run killed or cut off at any point leaves either the old files or the merged
// ones, never both and never a mix: the staged traces are flushed; the journal naming each
// replacement and each file to remove is written and flushed; the staged traces are renamed
// over their bases and the folder flushed; the absorbed files are removed and the folder
// flushed; the journal is removed.

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

class FileSystem;

struct Replacement {
    std::string temporary;   // a staged trace, complete and flushed
    std::string target;      // the file it replaces
    std::uint64_t size = 0;  // its length in bytes
};

// The journal's name in a folder: hidden, so no listing shows it.
std::string journalPath(const std::string& folder);

// Flushes staged traces on threads of their own as they are made, where the file system
// takes concurrent calls, so the disk writes one out while the next is assembled. wait()
// ends them all and throws the first failure; the destructor ends them quietly.
class BackgroundFlushes {
  public:
    explicit BackgroundFlushes(FileSystem& fs);
    ~BackgroundFlushes();
    BackgroundFlushes(const BackgroundFlushes&) = delete;
    BackgroundFlushes& operator=(const BackgroundFlushes&) = delete;

    // False where the file system takes calls from one thread only: the commit flushes.
    bool start(const std::string& path);
    void wait();

  private:
    struct Flush;
    FileSystem& fs_;
    std::vector<std::unique_ptr<Flush>> running_;
    std::exception_ptr failure_;
};

// journalInPlace becomes true once the journal is there: after that a failure must leave
// the staged traces where they are, for the next run to complete the commit.
// stagedFlushed: every staged trace is flushed already.
void commitBatch(FileSystem& fs, const std::string& folder,
                 const std::vector<Replacement>& replacements,
                 const std::vector<std::string>& removals, bool& journalInPlace,
                 bool stagedFlushed = false);

// Completes the commit a journal in the folder describes, if there is one: true when it
// did.
bool completeInterruptedCommit(FileSystem& fs, const std::string& folder);
