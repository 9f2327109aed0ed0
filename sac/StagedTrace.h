#pragma once
// Staging a merged trace: header and samples written to a new hidden file beside the file
// they are to replace, with its owner and permissions, read back and compared, so that the
// commit only has to rename it into place.

#include <cstdint>
#include <string>

#include "os/File.h"
#include "os/Folder.h"
#include "sac/sacHeader.h"

// What a failed rewrite's line in the error log begins with, before the description.
inline constexpr const char* kRewriteLogPrefix = "zUpdateHeader";

struct StageOptions {
    // Else the file is handed back open, for the caller to flush it with others and close it.
    bool flush = true;
};

// A merged trace written beside the file it is to replace.
struct StagedTrace {
    std::string name;  // its name in the folder
    std::uint64_t size = 0;
    std::uint64_t checksum = 0;  // of its bytes (os/Checksum.h)
    FileStatus status;           // what the file is, owner and permissions given
    File file;                   // open where the options leave the flush to the caller
};

// The hidden name a merged trace for the folder's file `name` is staged under: "." + name +
// "." + 16 random hexadecimal digits + ".merging", which another user cannot guess; a name
// too long to carry whole keeps its start and a hash of the whole.
std::string stagedName(const std::string& name);
// Whether staged is a name stagedName gives for name.
bool isStagedNameOf(const std::string& staged, const std::string& name);
// Whether a name is one a staged trace may have: hidden, ending in ".merging".
bool isStagedName(const std::string& name);

// Writes header and samples to a new file under a staged name beside `name` in the folder,
// created there, never through a link and never over a name in use, readable by nobody
// else until it has the permissions, owner and group of the original (the status of
// `name`); flushes it as the options say, reads it back, compares and sums it. The file is
// removed again when any step fails, and the Failure is thrown on. Nothing of `name`
// changes.
StagedTrace stageReplacement(const Folder& folder, const std::string& name,
                             const FileStatus& original, const SacHeaderRecord& header,
                             const SampleArray& samples, StageOptions options = {});
