#pragma once
// The commit of a batch of merged traces in a work folder, through a small hidden journal,
// so that a run killed or cut off at any point leaves either the old files or the merged
// ones, never both and never a mix: the staged traces are flushed; the journal naming each
// replacement and each file to remove is written and flushed; the staged traces are renamed
// over their bases and the folder flushed; the absorbed files are removed and the folder
// flushed; the journal is removed.

#include <cstdint>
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

// journalInPlace becomes true once the journal is there: after that a failure must leave
// the staged traces where they are, for the next run to complete the commit.
void commitBatch(FileSystem& fs, const std::string& folder,
                 const std::vector<Replacement>& replacements,
                 const std::vector<std::string>& removals, bool& journalInPlace);

// Completes the commit a journal in the folder describes, if there is one: true when it
// did.
bool completeInterruptedCommit(FileSystem& fs, const std::string& folder);
